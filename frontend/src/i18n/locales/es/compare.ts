import type { MessageCatalogue } from '../../en';

export const compare: MessageCatalogue['compare'] = {
  title: 'Comparar',
  endpoint: 'Lado {side}: {label}',
  swap: 'Intercambiar lados',
  mergeBase: 'Base de fusión',
  counting: 'Contando commits…',
  counts: '{a} va {n} por delante, {b} va {m} por delante',
  sameCounts: '0 por delante, 0 por detrás',
  same: '{a} y {b} apuntan al mismo commit, {hash}. No hay nada que comparar.',
  pickAnother: 'Elegir otra referencia',
  onlyIn: 'Solo en {name}',
  nothingOnlyIn: 'Nada solo en {name}',
  filesChanged: 'Archivos cambiados',
  openInReview: 'Abrir en la revisión',
  failed: 'No se pudo comparar {a} con {b}. {message}',
  preview: {
    computing: 'Calculando la vista previa de la fusión',
    fastForward: '{a} avanzaría rápido hasta {b}',
    fastForwardBody: '{a} no tiene commits propios desde la base de fusión, así que fusionar mueve el puntero sin commit de fusión.',
    upToDate: '{b} ya forma parte de {a}',
    clean: '{b} se fusiona sin conflictos en {a}',
    conflicts:
      '{n} archivo entraría en conflicto si se fusionara {b} en {a} | {n} archivos entrarían en conflicto si se fusionara {b} en {a}',
    previewOnly: 'Solo es una vista previa. No se escribe nada hasta que fusiones en una terminal.',
    failed:
      'No se pudo calcular la vista previa de la fusión. {message} Las listas de commits y el resumen de archivos siguen siendo correctos.',
  },
};

import type { HtmlTagDescriptor, Plugin } from 'vite';

// The interface's faces as the home list draws them: the text's and the
// paths' (mono), Latin only; other scripts load when a page shows them.
const interfaceFaces = ['geist-latin-wght-normal.woff2', 'geist-mono-latin-wght-normal.woff2'];

/**
 * Links the interface's faces as preloads in the page's head, so that they
 * are fetched while the page parses. A face asked for from the page's script
 * goes out only when the engine's font loader next runs, which the module's
 * run can hold until after the first layout; that layout then draws in the
 * fallback face and the text moves when the face swaps in.
 */
export function preloadFaces(faces: readonly string[] = interfaceFaces): Plugin {
  return {
    name: 'talvoru:preload-faces',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const bundle = context.bundle ?? {};
        const tags: HtmlTagDescriptor[] = [];
        for (const face of faces) {
          const asset = Object.values(bundle).find((file) => file.type === 'asset' && file.names.includes(face));
          if (!asset) throw new Error(`the interface face ${face} is not in the build`);
          tags.push({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${asset.fileName}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head',
          });
        }
        return tags;
      },
    },
  };
}

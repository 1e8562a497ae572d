// The page's sources as syntax trees, for the layering rules that read more
// than imports: a .ts file as it is, a .vue file as its scripts and its
// template compiled to the render function, so an expression in a template
// counts like one in a script.
import ts from 'typescript';
import { compileTemplate, parse as parseComponent } from 'vue/compiler-sfc';

/** The trees of one source file; `file` names it in messages. */
export function sourceTrees(file: string, text: string): ts.SourceFile[] {
  if (!file.endsWith('.vue')) return [tree(file, text)];
  const { descriptor } = parseComponent(text, { filename: file });
  const parts = [descriptor.script?.content, descriptor.scriptSetup?.content];
  if (descriptor.template) parts.push(compileTemplate({ source: descriptor.template.content, filename: file, id: file }).code);
  return parts.filter((part): part is string => part !== undefined).map((part) => tree(file, part));
}

/** The syntax tree of TypeScript `text`. */
export function tree(file: string, text: string): ts.SourceFile {
  return ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
}

/** Every node of `root` that `pick` accepts, depth first. */
export function nodesOf<T extends ts.Node>(root: ts.Node, pick: (node: ts.Node) => node is T): T[] {
  const found: T[] = [];
  const visit = (node: ts.Node) => {
    if (pick(node)) found.push(node);
    ts.forEachChild(node, visit);
  };
  visit(root);
  return found;
}

/** The name of a property or declaration as written (`kind`, `'kind'`, `['kind']`), or null when it is computed. */
export function nameText(name: ts.PropertyName | ts.BindingName): string | null {
  if (ts.isIdentifier(name) || ts.isStringLiteralLike(name) || ts.isNumericLiteral(name)) return name.text;
  if (ts.isComputedPropertyName(name) && ts.isStringLiteralLike(name.expression)) return name.expression.text;
  return null;
}

/**
 * Whether `expression` can give the text `value`: a literal of it, a branch of
 * a condition or of `??`, `||` and `&&`, or a name that the same tree binds to
 * such an expression.
 */
export function canBeText(expression: ts.Expression, value: string, root: ts.SourceFile, seen = new Set<string>()): boolean {
  if (ts.isStringLiteralLike(expression)) return expression.text === value;
  if (ts.isParenthesizedExpression(expression) || ts.isAsExpression(expression) || ts.isSatisfiesExpression(expression))
    return canBeText(expression.expression, value, root, seen);
  if (ts.isNonNullExpression(expression) || ts.isTypeAssertionExpression(expression))
    return canBeText(expression.expression, value, root, seen);
  if (ts.isConditionalExpression(expression))
    return canBeText(expression.whenTrue, value, root, seen) || canBeText(expression.whenFalse, value, root, seen);
  if (ts.isBinaryExpression(expression)) {
    const either = [ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.BarBarToken, ts.SyntaxKind.AmpersandAmpersandToken];
    if (either.includes(expression.operatorToken.kind))
      return canBeText(expression.left, value, root, seen) || canBeText(expression.right, value, root, seen);
    if (expression.operatorToken.kind === ts.SyntaxKind.EqualsToken) return canBeText(expression.right, value, root, seen);
    return false;
  }
  if (ts.isIdentifier(expression)) {
    if (seen.has(expression.text)) return false;
    seen.add(expression.text);
    return valuesBoundTo(expression.text, root).some((bound) => canBeText(bound, value, root, seen));
  }
  return false;
}

/** The expressions the tree binds to `name`: variable initialisers, parameter defaults and assignments. */
function valuesBoundTo(name: string, root: ts.SourceFile): ts.Expression[] {
  const values: ts.Expression[] = [];
  const visit = (node: ts.Node) => {
    if ((ts.isVariableDeclaration(node) || ts.isParameter(node)) && node.initializer && nameText(node.name) === name)
      values.push(node.initializer);
    if (
      ts.isBinaryExpression(node) &&
      node.operatorToken.kind === ts.SyntaxKind.EqualsToken &&
      ts.isIdentifier(node.left) &&
      node.left.text === name
    )
      values.push(node.right);
    ts.forEachChild(node, visit);
  };
  visit(root);
  return values;
}

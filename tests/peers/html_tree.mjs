// Reads a JSON array of HTML texts from the file named by the first argument and prints,
// for each, the tree that parse5 (the HTML5 parsing algorithm of the browsers) builds:
// with --document, the head and body of a whole page; with --fragment, the children of a
// fragment parsed in a body context. Elements print as {"tag", "attrs": [[name, value]],
// "children"}, texts as {"text"}, comments as {"comment"}.
//
//   node html_tree.mjs --document pages.json
//   node html_tree.mjs --fragment fragments.json
import { readFileSync } from 'node:fs';
import { parse, parseFragment } from 'parse5';

function tree(node) {
  if (node.nodeName === '#text') return { text: node.value };
  if (node.nodeName === '#comment') return { comment: node.data };
  if (node.nodeName === '#documentType') return { doctype: node.name };
  return {
    tag: node.tagName,
    attrs: (node.attrs ?? []).map((attr) => [attr.name, attr.value]),
    children: (node.content ?? node).childNodes.map(tree),
  };
}

function element(parent, name) {
  return parent.childNodes.find((child) => child.nodeName === name);
}

// parseFragment without a context element parses as if inside a template; pasted HTML
// lands in a page body.
const bodyContext = element(element(parse(''), 'html'), 'body');

const [mode, path] = process.argv.slice(2);
const texts = JSON.parse(readFileSync(path, 'utf8'));
const results = texts.map((html) => {
  if (mode === '--fragment') return parseFragment(bodyContext, html).childNodes.map(tree);
  const document = parse(html);
  const root = element(document, 'html');
  return {
    doctype: document.childNodes[0]?.nodeName === '#documentType' ? document.childNodes[0].name : null,
    mode: document.mode,
    head: tree(element(root, 'head')),
    body: tree(element(root, 'body')),
  };
});
process.stdout.write(JSON.stringify(results));

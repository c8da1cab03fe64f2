// Reads a JSON array of markdown texts from the file named by the first argument and
// prints, for each, the structure markdown-it (default preset: CommonMark with tables and
// strikethrough) finds in it: list items with their nesting depth and list kind, links,
// images, tables and headings. The editor's markdown export is checked against it.
//
//   node markdown_structure.mjs texts.json
//
// With --bench FILE ROUNDS it instead parses FILE ROUNDS times and prints
// {"parse_ms": <median milliseconds per parse>}.
import { readFileSync } from 'node:fs';
import MarkdownIt from 'markdown-it';

const md = new MarkdownIt();

function plainText(inline) {
  let text = '';
  for (const child of inline.children ?? []) {
    if (child.type === 'text' || child.type === 'code_inline' || child.type === 'html_inline') text += child.content;
    else if (child.type === 'softbreak' || child.type === 'hardbreak') text += '\n';
  }
  return text;
}

function structure(markdown) {
  const tokens = md.parse(markdown, {});
  const result = { list_items: [], links: [], images: [], tables: [], headings: [], code_blocks: [] };
  const lists = [];
  let pendingItem = null;
  let table = null;
  let row = null;
  let heading = null;
  for (const token of tokens) {
    switch (token.type) {
      case 'bullet_list_open':
      case 'ordered_list_open':
        lists.push(token.type === 'bullet_list_open' ? 'bullet' : 'ordered');
        break;
      case 'bullet_list_close':
      case 'ordered_list_close':
        lists.pop();
        break;
      case 'list_item_open':
        pendingItem = { depth: lists.length - 1, kind: lists[lists.length - 1], text: '' };
        result.list_items.push(pendingItem);
        break;
      case 'table_open':
        table = [];
        break;
      case 'table_close':
        result.tables.push(table);
        table = null;
        break;
      case 'tr_open':
        row = [];
        break;
      case 'tr_close':
        table.push(row);
        row = null;
        break;
      case 'heading_open':
        heading = { level: Number(token.tag.slice(1)), text: '' };
        break;
      case 'heading_close':
        result.headings.push(heading);
        heading = null;
        break;
      case 'fence':
      case 'code_block':
        result.code_blocks.push(token.content);
        break;
      case 'inline': {
        const text = plainText(token);
        if (pendingItem) {
          pendingItem.text = text;
          pendingItem = null;
        } else if (row) {
          row.push(text);
        } else if (heading) {
          heading.text = text;
        }
        let link = null;
        for (const child of token.children ?? []) {
          if (child.type === 'link_open') link = { href: child.attrGet('href'), text: '' };
          else if (child.type === 'link_close' && link) {
            result.links.push(link);
            link = null;
          } else if (link && (child.type === 'text' || child.type === 'code_inline')) link.text += child.content;
          if (child.type === 'image') {
            result.images.push({ src: child.attrGet('src'), alt: child.content });
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return result;
}

const args = process.argv.slice(2);
if (args[0] === '--bench') {
  const text = readFileSync(args[1], 'utf8');
  const rounds = Number(args[2] ?? 10);
  const times = [];
  md.parse(text, {});
  for (let i = 0; i < rounds; ++i) {
    const start = process.hrtime.bigint();
    md.parse(text, {});
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  process.stdout.write(JSON.stringify({ parse_ms: times[Math.floor(times.length / 2)] }) + '\n');
} else {
  const texts = JSON.parse(readFileSync(args[0], 'utf8'));
  process.stdout.write(JSON.stringify(texts.map(structure)) + '\n');
}

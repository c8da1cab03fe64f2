// Reads a JSON array of dotenv texts from the file named by the first argument and prints, as a JSON array, what
// the dotenv package's parse makes of each.
import { readFileSync } from 'node:fs';
import dotenv from 'dotenv';

const texts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(texts.map((text) => dotenv.parse(Buffer.from(text, 'utf8')))));

// jsdom brings a Blob of its own, which Node's fetch does not know and sends as "[object Blob]";
// in the page, fetch and Blob come from the same engine, so the tests give them Node's pair too.
import { Blob as NodeBlob } from 'node:buffer';

globalThis.Blob = NodeBlob as unknown as typeof Blob;

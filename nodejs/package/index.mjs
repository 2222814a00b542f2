// Placeholder entry point for import (the client's own replaces it).
import quorvel from './index.js';

export const { openTransport, QuorvelError } = quorvel;
export default quorvel;

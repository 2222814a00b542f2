// Placeholder types (the client's own replace them).
export interface Transport {
  send(message: Uint8Array): Uint8Array;
  sendAsync(message: Uint8Array, options?: { signal?: AbortSignal; timeoutMs?: number }): Promise<Uint8Array>;
}
export function openTransport(options?: { baseDirectory?: string; cppErrorLog?: boolean }): Transport;
export class QuorvelError extends Error {
  readonly code: string;
  readonly nativeCode: number | undefined;
  static fromNative(nativeCode: number, text: string): QuorvelError;
}

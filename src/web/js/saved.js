// ---- The last list this browser saw ----

// When the dashboard cannot be had, the page shows the last list it received, marked as not current, rather
// than an empty one. The program keeps a saved screen of its own for a service it cannot reach; this copy
// covers the errors it passes on. It lives in IndexedDB: a list of thousands of notices is more than
// localStorage holds. The copy is the answer's text as received, so keeping it costs no serialising.
const Saved = (() => {
  const SAVED_DATABASE = 'tavrino';
  const SAVED_STORE = 'saved';
  const SAVED_DASHBOARD = 'dashboard';

  function openSavedDatabase() {
    return new Promise((resolve, reject) => {
      if (!window.indexedDB) { reject(new Error('IndexedDB is off')); return; }
      const request = indexedDB.open(SAVED_DATABASE, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(SAVED_STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  async function inSavedStore(mode, work) {
    const database = await openSavedDatabase();
    try {
      return await new Promise((resolve, reject) => {
        const transaction = database.transaction(SAVED_STORE, mode);
        const request = work(transaction.objectStore(SAVED_STORE));
        transaction.oncomplete = () => resolve(request.result);
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error);
      });
    } finally {
      database.close();
    }
  }

  function saveListCopy(text, received) {
    // Kept once the page is idle, so that keeping it never delays the list being drawn. A copy that cannot
    // be kept (storage off or full) only means there is none to fall back on.
    const keep = () => inSavedStore('readwrite', (store) => store.put({ received, text }, SAVED_DASHBOARD)).catch(() => {});
    if (window.requestIdleCallback) requestIdleCallback(keep, { timeout: 5000 });
    else setTimeout(keep, 0);
  }

  // { data, received } or null when there is no readable copy.
  async function readListCopy() {
    try {
      const saved = await inSavedStore('readonly', (store) => store.get(SAVED_DASHBOARD));
      if (!saved || typeof saved.text !== 'string' || !Number.isFinite(saved.received)) return null;
      const data = JSON.parse(saved.text);
      return data && typeof data === 'object' ? { data, received: saved.received } : null;
    } catch (error) {
      return null;
    }
  }

  function receivedText(received) {
    return Time.dateText(new Date(received));
  }

  return { saveListCopy, readListCopy, receivedText };
})();

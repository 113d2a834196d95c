// A small IndexedDB helper: one connection per database, opened on first use
// and shared by every later operation; each operation is one transaction.

export interface StoreSchema {
  name: string
  version: number
  store: string
  keyPath: string
  indexes: string[]
}

export class Database {
  private connection: Promise<IDBDatabase> | null = null

  constructor(private readonly schema: StoreSchema) {}

  open(): Promise<IDBDatabase> {
    if (this.connection) return this.connection
    const { name, version, store, keyPath, indexes } = this.schema
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      let request: IDBOpenDBRequest
      try {
        request = indexedDB.open(name, version)
      } catch (e) {
        reject(e)
        return
      }
      request.onupgradeneeded = () => {
        const db = request.result
        if (!db.objectStoreNames.contains(store)) {
          const objectStore = db.createObjectStore(store, { keyPath })
          for (const index of indexes) objectStore.createIndex(index, index, { unique: false })
        }
      }
      request.onsuccess = () => {
        const db = request.result
        // Another tab upgrading the database or the browser closing it: open afresh next time.
        db.onversionchange = () => {
          db.close()
          this.connection = null
        }
        db.onclose = () => {
          this.connection = null
        }
        resolve(db)
      }
      request.onerror = () => reject(request.error)
      request.onblocked = () => reject(new Error(`database ${name} is blocked by another connection`))
    })
    this.connection = opening.catch((error) => {
      this.connection = null
      console.error('数据库打开失败:', error)
      throw error
    })
    return this.connection
  }

  /** Runs `work` inside one transaction and resolves when the transaction completed. */
  async transaction<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest | IDBRequest[] | void): Promise<T> {
    const db = await this.open()
    return new Promise<T>((resolve, reject) => {
      const tx = db.transaction(this.schema.store, mode)
      let firstError: unknown = null
      let result: unknown
      const requests = work(tx.objectStore(this.schema.store))
      const list = Array.isArray(requests) ? requests : requests ? [requests] : []
      for (const request of list) {
        request.onerror = (event) => {
          firstError ??= request.error
          event.preventDefault()
          tx.abort()
        }
      }
      if (list.length === 1) list[0].onsuccess = () => (result = list[0].result)
      tx.oncomplete = () => resolve(result as T)
      tx.onerror = () => reject(firstError ?? tx.error)
      tx.onabort = () => reject(firstError ?? tx.error ?? new Error('transaction aborted'))
    })
  }

  get<T>(id: string): Promise<T | undefined> {
    return this.transaction<T | undefined>('readonly', (store) => store.get(id))
  }

  put(record: object): Promise<void> {
    return this.transaction<void>('readwrite', (store) => store.put(record)).then(() => undefined)
  }

  delete(...ids: string[]): Promise<void> {
    return this.transaction<void>('readwrite', (store) => ids.map((id) => store.delete(id))).then(() => undefined)
  }

  /** Closes the connection; the next operation opens it again. */
  async close(): Promise<void> {
    const pending = this.connection
    this.connection = null
    if (pending) (await pending.catch(() => null))?.close()
  }
}

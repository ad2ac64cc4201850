// What the page keeps in the browser between visits: the settings, the
// game being played (with its clock), the game under analysis with its
// side lines and scores, and the recent games, as one JSON record in
// localStorage. A record that cannot be read is dropped, never fatal.

const key = 'tarnwick-page';
export const RecentGames = 10;

export class PageStore {
  // `storage`: an object with getItem/setItem (localStorage in the page).
  constructor(storage) {
    this.storage = storage;
  }

  load() {
    try {
      const text = this.storage && this.storage.getItem(key);
      const data = text ? JSON.parse(text) : null;
      return data && typeof data === 'object' ? data : null;
    } catch {
      return null;
    }
  }

  // Saves the record; false when the browser refused (storage full or off).
  save(data) {
    try {
      this.storage.setItem(key, JSON.stringify(data));
      return true;
    } catch {
      return false;
    }
  }
}

// The list of recent games with `entry` ({pgn, title, ...}) first, the
// same PGN not twice, at most RecentGames.
export function withRecent(list, entry) {
  return [entry, ...(list || []).filter(e => e.pgn !== entry.pgn)].slice(0, RecentGames);
}

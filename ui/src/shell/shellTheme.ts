// The desktop program's own widgets around the page (the menu bar, its menus, dialogs) follow the
// page's theme preference: told once at start and on every change. Failures are ignored: the
// bar then keeps the theme it had.
import { currentThemePreference, onThemeChange, type ThemePreference } from "../theme/themePreference";
import { isDesktop, setShellTheme } from "../platform/adapter";

let following = false;

export function followThemeInShell(): void {
  if (following || !isDesktop()) return;
  following = true;
  const tell = (preference: ThemePreference) => void setShellTheme(preference).catch(() => {});
  tell(currentThemePreference());
  onThemeChange((preference) => tell(preference));
}

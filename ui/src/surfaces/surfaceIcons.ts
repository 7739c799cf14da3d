// The icons a manifest's contribution may name.
import { Blocks, FileCode, GitBranch, Package, Palette, Terminal, type LucideIcon } from "lucide-react";

const ICONS: Record<string, LucideIcon> = {
  "file-code": FileCode,
  "git-branch": GitBranch,
  terminal: Terminal,
  palette: Palette,
  package: Package,
  generic: Blocks,
};

export function surfaceIcons(name: string): LucideIcon | undefined {
  const key = name.trim();
  return Object.hasOwn(ICONS, key) ? ICONS[key] : undefined;
}

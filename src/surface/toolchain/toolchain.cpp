// The install command table is data: one row per tool and operating system, word for word.
#include "surface/toolchain/toolchain.h"

#include "core/os/os_calls.h"
#include "surface/files/folders.h"
#include "surface/process/exec.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace surface::toolchain {

// More than a label: this is also the program name searched for on PATH, the text `parse_tool`
// accepts and the stem of the log file's name.
std::string_view tool_name(Tool tool) {
  switch (tool) {
    case Tool::Git: return "git";
    case Tool::Bun: return "bun";
    case Tool::Cargo: return "cargo";
  }
  return "";
}

std::string_view os_name(Os os) {
  switch (os) {
    case Os::MacOs: return "macos";
    case Os::Linux: return "linux";
    case Os::Windows: return "windows";
  }
  return "";
}

// Each text is spliced into the middle of `missing_note`'s message, so it starts in lower case and
// brings its own full stop.
std::string_view purpose(Tool tool) {
  switch (tool) {
    case Tool::Git: return "cloning a surface from a repo needs git.";
    case Tool::Bun: return "a surface repo builds with bun, and nothing can be built without it.";
    case Tool::Cargo: return "a surface that ships a Rust backend builds that backend with cargo.";
  }
  return "";
}

// Searches `tool_name` backwards, so the names are written down once. Matching is exact: " bun" or
// "Bun" finds nothing, and callers trim first.
std::optional<Tool> parse_tool(std::string_view name) {
  for (Tool tool : TOOLS) {
    if (tool_name(tool) == name) return tool;
  }
  return std::nullopt;
}

std::string InstallStep::text() const { return process::describe(program, args); }

// The " && " mirrors how `install_with` runs the steps, stopping at the first that fails. Cargo on
// macOS gives "brew install rustup-init && rustup-init -y --profile minimal".
std::string InstallCommand::copy_text() const {
  std::string text;
  for (const auto& step : steps) {
    if (!text.empty()) text += " && ";
    text += step.text();
  }
  return text;
}

// The download step, the run step and `PrivateFolder`'s cleanup all derive the name from here, so
// they agree on the file.
std::filesystem::path bun_script_path(const std::filesystem::path& folder, Os os) {
  return folder / fmt::format("vellumo-bun-install-{}.sh", os_name(os));
}

// The name must end in the six X's, which `mkdtemp` requires. Nothing is created here; used as it
// stands, the path serves only for showing a command.
std::filesystem::path bun_script_folder_pattern(const std::filesystem::path& temp_dir) {
  return temp_dir / "vellumo-bun-install-XXXXXX";
}

std::optional<std::filesystem::path> home_install_path(Tool tool, const std::optional<std::filesystem::path>& home) {
  // An empty HOME counts as unset; joining onto it would give the relative path ".bun/bin/bun",
  // resolved against the current folder.
  if (!home || home->empty()) return std::nullopt;
  if (tool == Tool::Bun) return *home / ".bun" / "bin" / "bun";
  if (tool == Tool::Cargo) return *home / ".cargo" / "bin" / "cargo";
  return std::nullopt;
}

namespace {

constexpr std::string_view APT_NOTE =
    "This is the Debian/Ubuntu package manager: it asks for your administrator password, so Vellumo only runs it "
    "after you say so.";

// Builds a command of a single step; commands with two steps are written out in `install_command`.
InstallCommand one(Tool tool, Os os, std::string program, std::vector<std::string> args, bool elevated,
                   std::string_view note) {
  return {{{std::move(program), std::move(args)}}, std::string(note), elevated, tool, os};
}

InstallCommand winget(Tool tool, std::string id, std::string_view note) {
  // "-e" makes winget match the id exactly, so a package with a similar id is not picked.
  return one(tool, Os::Windows, "winget", {"install", "--id", std::move(id), "-e", "--source", "winget"}, false, note);
}

}  // namespace

// Only builds the command and touches no disk. `script_folder` matters for bun on Linux alone; the
// other rows ignore it.
InstallCommand install_command(Tool tool, Os os, const std::filesystem::path& script_folder) {
  switch (tool) {
    case Tool::Git:
      if (os == Os::MacOs)
        return one(tool, os, "brew", {"install", "git"}, false,
                   "Homebrew does the work in your own account; nothing here needs your administrator password.");
      if (os == Os::Linux) return one(tool, os, "sudo", {"apt-get", "install", "-y", "git"}, true, APT_NOTE);
      return winget(tool, "Git.Git", "Windows' own package manager installs git for your account; it may show its own prompt.");
    case Tool::Bun:
      if (os == Os::MacOs)
        return one(tool, os, "brew", {"install", "oven-sh/bun/bun"}, false,
                   "Homebrew installs bun from its official tap; nothing here needs your administrator password.");
      if (os == Os::Linux) {
        // One path goes to both steps: curl writes the file and bash reads it. "-f" makes curl
        // fail on an HTTP error, and a failed step stops the run, so a server's error page is not
        // executed.
        const std::string script = bun_script_path(script_folder, os).string();
        // https only: curl refuses a redirect to any other scheme, and checks the certificate.
        return {{{"curl", {"--proto", "=https", "-fsSL", "-o", script, std::string(BUN_INSTALLER_URL)}}, {"bash", {script}}},
                "This is bun's own installer: Vellumo downloads the script to a temp file and then runs that file, and "
                "it installs into your home directory.",
                false,
                tool,
                os};
      }
      return winget(tool, "Oven-sh.Bun", "Windows' own package manager installs bun for your account; it may show its own prompt.");
    case Tool::Cargo:
      // The order is fixed: the first step brings the program that the second one runs. "-y"
      // answers rustup's prompt in advance.
      if (os == Os::MacOs)
        return {{{"brew", {"install", "rustup-init"}}, {"rustup-init", {"-y", "--profile", "minimal"}}},
                "Homebrew brings rustup, and rustup then installs the toolchain into your home directory; nothing here "
                "needs your administrator password.",
                false,
                tool,
                os};
      if (os == Os::Linux) return one(tool, os, "sudo", {"apt-get", "install", "-y", "cargo"}, true, APT_NOTE);
      return winget(tool, "Rustlang.Rustup",
                    "Windows' own package manager installs rustup for your account; it may show its own prompt.");
  }
  return {};
}

std::optional<std::filesystem::path> find_tool_with(Tool tool, const std::optional<std::string>& path_list,
                                                    const std::optional<std::filesystem::path>& override_path) {
  if (override_path) {
    struct stat info;
    // An override that is missing or names a folder is no error; the search falls through to PATH.
    // `stat` follows links, so a link to a regular file is accepted.
    if (core::os::os().stat(override_path->c_str(), &info) == 0 && S_ISREG(info.st_mode)) return *override_path;
  }
  if (!path_list) return std::nullopt;
  return process::find_program_in(tool_name(tool), *path_list);
}

ToolchainReport ToolchainReport::detect() { return detect_with(BUILD_OS, ToolEnv::from_environment()); }

ToolchainReport ToolchainReport::detect_with(Os os, const ToolEnv& env) {
  ToolchainReport report{os, {}};
  for (Tool tool : TOOLS) {
    // Only bun has an override variable; git and cargo are looked up on PATH alone.
    const auto override_path = tool == Tool::Bun ? env.bun_override : std::nullopt;
    // The command is built with the unfilled folder pattern, so detection can show it without
    // creating anything in the temp folder.
    report.tools.push_back({install_command(tool, os, bun_script_folder_pattern(env.temp_dir)),
                            find_tool_with(tool, env.path_list, override_path), tool});
  }
  return report;
}

std::string ToolchainReport::missing_note(Tool tool) const {
  const ToolStatus* status = nullptr;
  for (const auto& candidate : tools) {
    if (candidate.tool == tool) status = &candidate;
  }
  // A tool that the report does not hold gives an empty note, which is different from a tool that
  // was looked for and not found.
  if (!status) return {};
  if (status->path) return fmt::format("{} is ready at {}", tool_name(tool), files::path_text(*status->path));
  const std::string_view where = tool == Tool::Bun ? "PATH, or VELLUMO_BUN" : "PATH";
  const auto& install = status->install;
  std::string how;
  if (install.steps.empty()) {
    how = fmt::format("Vellumo has no command it runs for {} on this machine — run this yourself: {}", tool_name(tool),
                      install.copy_text());
  } else if (install.needs_elevation) {
    how = fmt::format(
        "Vellumo can install it on {} with `{}`, which asks for your administrator password, so it only runs that "
        "after you approve it",
        os_name(install.os), install.copy_text());
  } else {
    how = fmt::format("Vellumo can install it on {} with `{}`", os_name(install.os), install.copy_text());
  }
  return fmt::format("no {} was found on this machine ({}) — {} {}.", tool_name(tool), where, purpose(tool), how);
}

std::filesystem::path toolchain_log_path(const std::filesystem::path& data_dir, Tool tool) {
  return data_dir / "logs" / "toolchain" / fmt::format("{}.log", tool_name(tool));
}

}  // namespace surface::toolchain

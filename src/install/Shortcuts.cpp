/*
 * Writes file associations under HKEY_CLASSES_ROOT, makes the Start-menu group folder, and saves
 * one shell link per shortcut row. RegisterFileTypes hands each table row to RegisterFileType,
 * which builds six key/value pairs and passes them to a writer function; WriteClassesDefault is
 * the default writer. CreateShortcuts filters rows by the Desktop and StartMenu options, saves a
 * link only when its target and folder exist, lets the guard act around a replacement, and records
 * each result in the uninstall list or the failure text.
 */
#include "install/Shortcuts.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/ShellLink.h"
#include "platform/Strings.h"

namespace corvina {

bool WriteClassesDefault(const std::string& key, const std::string& value) {
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // The second argument lets OpenKey create a missing key, as the writer's contract asks; any
    // failure to open ends the write with false.
    if (!registry.OpenKey("\\" + key, true)) return false;
    registry.WriteString("", value);
    registry.CloseKey();
    return true;
  } catch (const Exception&) {
    return false;  // a registry that cannot be read or saved
  }
}

void RegisterFileType(const std::string& Extension, const std::string& ProgramDir, const std::string& ProgramFile,
                      const std::string& Description, int32_t IconIndex, const ClassesDefaultWriter& write) {
  if (Extension.empty()) return;
  const std::string program = ProgramDir + "\\" + ProgramFile;
  // For Extension "txt", ProgramDir "C:\P", ProgramFile "v.exe" and IconIndex 2: ".txt" gets
  // "txt", "txt\DefaultIcon" gets "C:\P\v.exe,2" and the command key gets "\"C:\P\v.exe\" \"%1\"".
  const std::pair<std::string, std::string> values[] = {
      {"." + Extension, Extension},
      {Extension, Description},
      {Extension + "\\DefaultIcon", program + "," + IntToStr(IconIndex)},
      {Extension + "\\Shell", "Open"},
      {Extension + "\\Shell\\Open", "Open"},
      {Extension + "\\Shell\\Open\\command", "\"" + program + "\" \"%1\""},
  };
  // The order matters: the first failed write stops the loop, so the keys after it are never
  // written.
  for (const auto& [key, value] : values)
    if (!write(key, value)) return;
}

void RegisterFileTypes(const TFixedList<TFileExt, 21>& rows, int32_t count, const ClassesDefaultWriter& write) {
  // The count is bounded by the table's capacity of 21, so a larger count cannot read past the
  // rows.
  for (int32_t i = 0; i < count && i < rows.Capacity; ++i) {
    const TFileExt& row = rows[i];
    RegisterFileType(row.Extension, row.ProgramDir, row.ProgramFile, row.Description, row.IconIndex, write);
  }
}

std::string CreateProgramGroup(const std::string& programs_dir, const std::string& menu_group, bool start_menu) {
  if (!start_menu) return "";
  IFileSystem& fs = FileSystem();
  const std::string group = programs_dir + menu_group;
  if (fs.DirectoryExists(group) || fs.CreateDirectory(group)) return "";
  // The message leaves out the group's first character and keeps at most 100 after it: for
  // "\Tools" it names "Tools".
  const std::string name = menu_group.size() > 1 ? menu_group.substr(1, 100) : std::string();
  return Utf8ToAnsi("Не удалось создать программную группу \"") + name + "\".\r\n";
}

void CreateShortcuts(const TFixedList<TLink, 51>& rows, int32_t count, const TShortcutPlaces& places,
                     std::vector<std::string>& uninstall_list, std::string& link_failures,
                     const std::function<void()>& progress_step, const TLinkReplacementGuard& guard) {
  IFileSystem& fs = FileSystem();
  // Both folders are upper-cased so that a row's folder is compared without regard to case.
  const std::string desktop = AnsiUpperCase(places.DesktopDir);
  const std::string programs = AnsiUpperCase(places.ProgramsDir);
  for (int32_t i = 0; i < count && i < rows.Capacity; ++i) {
    const TLink& row = rows[i];
    const std::string folder = AnsiUpperCase(row.Folder);
    if (folder == desktop && !places.Desktop) continue;
    // The programs folder matches as a substring, so its subfolders count too. An empty one would
    // match every folder, which is why it is tested first.
    if (!programs.empty() && folder.find(programs) != std::string::npos && !places.StartMenu) continue;
    if (fs.FileExists(row.Target)) {
      const std::string link = row.Folder + "\\" + row.LinkName + ".lnk";
      bool saved = false;
      if (fs.DirectoryExists(row.Folder)) {
        const bool replaces = fs.FileExists(link);
        // Keep is asked only when a link file already exists; with no Keep the file is replaced
        // without asking.
        if (!replaces || !guard.Keep || guard.Keep(link)) {
          saved = CreateShellLink(row.Target, row.Arguments, row.WorkDir, link);
          if (replaces && guard.Settle) guard.Settle(link, saved);
        }
      }
      if (saved)
        uninstall_list.push_back(link);
      else
        link_failures += "\"" + row.Folder + "\\" + row.LinkName + "\", ";
    }
    // Rows whose target is missing also take a step; only rows skipped by an option do not.
    if (progress_step) progress_step();
  }
}

}  // namespace corvina

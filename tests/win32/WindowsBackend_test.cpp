// The Windows backend on the Windows API itself (run under Wine): names in code page 1251 that
// reach the system as UTF-16, letter case, attributes, dates, moves and copies that refuse to
// overwrite, tree deletion that does not follow links, listings, the registry's three roots, the
// shell's link object, starting a program without waiting, the program's folders and resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zip/StringResource.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/ModuleResource.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShellLink.h"
#include "platform/Strings.h"
#include "platform/SystemFolders.h"
#include "platform/win32/WindowsApi.h"

namespace corvina {
namespace {

std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }

// Makes folder\name a link to the folder that target (relative, "\"-separated) names from there:
// the system's own folder link where it makes one that can be listed; under Wine, whose folder
// links the system does not make, the host's symbolic link (Wine starts the host's ln), which Wine
// follows and shows as a reparse point, as Windows shows a junction.
bool Listed(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(path.c_str(), &found);  // the entry itself, not what it names
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// Starts a program of the host in folder (Wine starts host programs for Windows ones, and does not
// follow them to their end); false when there is no such program or it cannot be started.
bool StartHostProgram(const std::string& folder, const std::wstring& program, const std::wstring& arguments) {
  const std::wstring windows_name = L"Z:" + program;
  if (GetFileAttributesW(windows_name.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::wstring command = program + L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(windows_name.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      win32::Wide(folder).c_str(), &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool MakeFolderLink(const std::string& folder, const std::string& name, const std::string& target) {
  const std::wstring link = win32::Wide(folder + "\\" + name);
  if (CreateSymbolicLinkW(link.c_str(), win32::Wide(target).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      Listed(link))
    return true;
  std::string host_target = target;
  for (char& c : host_target)
    if (c == '\\') c = '/';
  if (!StartHostProgram(folder, L"/bin/ln", L"-s \"" + win32::Wide(host_target) + L"\" \"" + win32::Wide(name) + L"\""))
    return false;
  for (int i = 0; i < 100 && !Listed(link); ++i) Sleep(100);
  return Listed(link);
}

// What lnkinfo (run on the host, under Wine) reads from the link file folder\name: its output,
// or "" when it cannot be had.
std::string LnkInfo(const std::string& folder, const std::string& name) {
  const std::string done = folder + "\\lnkinfo.done";
  if (!StartHostProgram(folder, L"/bin/sh",
                        L"-c \"lnkinfo '" + win32::Wide(name) + L"' > lnkinfo.txt 2>&1; mv lnkinfo.txt lnkinfo.done\""))
    return "";
  std::string text;
  for (int i = 0; i < 300 && !ReadWholeFile(done, text); ++i) Sleep(100);
  return text;
}

// A fresh folder under the system's temporary folder whose name needs code page 1251, removed
// with everything in it afterwards.
class WindowsBackendTest : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    root_ = ExcludeTrailingBackslash(win32::Narrow(temp)) + "\\" + A("корвина-") +
            std::to_string(GetCurrentProcessId()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(ForceDirectories(root_));
  }
  void TearDown() override {
    // Read-only files stay in a deleted tree: make them writable first.
    ClearReadOnly(root_);
    FileSystem().DeleteTree(root_);
  }
  void ClearReadOnly(const std::string& folder) {
    for (const DirEntry& entry : FileSystem().ListDirectory(folder)) {
      const std::string path = folder + "\\" + entry.Name;
      if ((entry.Attributes & faDirectory) != 0) ClearReadOnly(path);
      else FileSystem().SetFileAttributes(path, 0);
    }
  }

  static void Write(const std::string& path, const std::string& content) {
    std::string error;
    auto file = FileSystem().Open(path, OpenMode::Create, error);
    ASSERT_NE(file, nullptr) << path << ": " << error;
    ASSERT_EQ(file->Write(content.data(), static_cast<int64_t>(content.size())), static_cast<int64_t>(content.size()));
  }
  static std::string Read(const std::string& path) {
    std::string content;
    return ReadWholeFile(path, content) ? content : "<unreadable>";
  }

  std::string root_;
};

TEST_F(WindowsBackendTest, CyrillicNamesReachTheSystemAsUtf16AndLookUpsIgnoreCase) {
  const std::string folder = root_ + "\\" + A("Папка");
  ASSERT_TRUE(FileSystem().CreateDirectory(folder));
  Write(folder + "\\" + A("Файл.txt"), "data");
  // The system holds the UTF-16 name, whatever the machine's ANSI code page is.
  const std::wstring wide = win32::Wide(root_) + L"\\\x041F\x0430\x043F\x043A\x0430\\\x0424\x0430\x0439\x043B.txt";
  EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);

  const struct {
    std::string path;
    bool file;
  } cases[] = {
      {root_ + "\\" + A("ПАПКА\\ФАЙЛ.TXT"), true},
      {root_ + "\\" + A("папка\\файл.txt"), true},
      {root_ + "\\" + A("пАпКа"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSystem().FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(FileSystem().DirectoryExists(c.path), !c.file) << c.path;
  }
  EXPECT_EQ(Read(root_ + "\\" + A("ПАПКА\\ФАЙЛ.TXT")), "data");
  // New names keep the case they were given.
  const std::vector<DirEntry> listed = FileSystem().ListDirectory(root_ + "\\" + A("ПАПКА"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Name, A("Файл.txt"));
}

TEST_F(WindowsBackendTest, ReadOnlyFilesRefuseWritingAndDeletion) {
  const std::string file = root_ + "\\locked.txt";
  Write(file, "old");
  ASSERT_TRUE(FileSystem().SetFileAttributes(file, faReadOnly | faArchive));
  EXPECT_NE(GetFileAttributesW(win32::Wide(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(FileSystem().GetFileAttributes(file) & (faReadOnly | faDirectory), faReadOnly);

  // Deleting it is refused. (Opening it for writing is refused too on Windows; Wine lets a process
  // run by the host's superuser write it, so that is not checked here.)
  EXPECT_FALSE(FileSystem().DeleteFile(file));
  EXPECT_TRUE(FileSystem().FileExists(file));
  EXPECT_EQ(Read(file), "old");
  // A file that is not there gives the system's message.
  std::string error;
  EXPECT_EQ(FileSystem().Open(root_ + "\\missing.txt", OpenMode::Read, error), nullptr);
  EXPECT_FALSE(error.empty());

  ASSERT_TRUE(FileSystem().SetFileAttributes(file, 0));
  EXPECT_EQ(FileSystem().GetFileAttributes(file) & faReadOnly, 0);
  EXPECT_TRUE(FileSystem().DeleteFile(file));
  EXPECT_FALSE(FileSystem().FileExists(file));
  EXPECT_EQ(FileSystem().GetFileAttributes(file), -1);
}

// DOS date-time (date in the high word): year - 1980 << 9 | month << 5 | day, hour << 11 | minute << 5 | second / 2.
int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
                              static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2));
}

TEST_F(WindowsBackendTest, DatesGoThereAndBackInLocalTime) {
  const std::string file = root_ + "\\dated.txt";
  Write(file, "x");
  for (int32_t date : {Dos(1980, 1, 1, 0, 0, 0), Dos(1999, 12, 31, 23, 59, 58), Dos(2010, 6, 7, 8, 9, 10),
                       Dos(2024, 2, 29, 12, 0, 0), Dos(2107, 12, 31, 23, 59, 58)}) {
    ASSERT_TRUE(FileSystem().SetFileDate(file, date)) << std::hex << date;
    EXPECT_EQ(FileSystem().FileAge(file), date) << std::hex << date;
    const std::vector<DirEntry> listed = FileSystem().ListDirectory(root_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].DosDateTime, date);
  }
  // Through an open file, as a file just written is dated.
  {
    std::string error;
    auto handle = FileSystem().Open(file, OpenMode::ReadWrite, error);
    ASSERT_NE(handle, nullptr) << error;
    ASSERT_TRUE(handle->SetDate(Dos(2001, 9, 8, 7, 6, 4)));
    EXPECT_EQ(handle->GetDate(), Dos(2001, 9, 8, 7, 6, 4));
  }
  EXPECT_EQ(FileSystem().FileAge(file), Dos(2001, 9, 8, 7, 6, 4));
  // Fields out of range are refused and change nothing.
  EXPECT_FALSE(FileSystem().SetFileDate(file, Dos(2001, 0, 8, 7, 6, 4)));
  EXPECT_FALSE(FileSystem().SetFileDate(file, Dos(2001, 2, 8, 24, 6, 4)));
  EXPECT_EQ(FileSystem().FileAge(file), Dos(2001, 9, 8, 7, 6, 4));
  EXPECT_EQ(FileSystem().FileAge(root_), -1) << "a folder has no file age";
}

TEST_F(WindowsBackendTest, MoveAndCopyRefuseToOverwrite) {
  const std::string a = root_ + "\\a.txt";
  const std::string b = root_ + "\\b.txt";
  Write(a, "first");
  Write(b, "second");
  EXPECT_FALSE(FileSystem().MoveFile(a, b));
  EXPECT_FALSE(FileSystem().CopyFile(a, b, true));
  EXPECT_EQ(Read(a), "first");
  EXPECT_EQ(Read(b), "second");

  EXPECT_TRUE(FileSystem().CopyFile(a, b, false));
  EXPECT_EQ(Read(b), "first");
  ASSERT_TRUE(FileSystem().CreateDirectory(root_ + "\\sub"));
  EXPECT_FALSE(FileSystem().CreateDirectory(root_ + "\\SUB")) << "it exists";
  EXPECT_TRUE(FileSystem().MoveFile(a, root_ + "\\sub\\" + A("перенесён.txt")));
  EXPECT_FALSE(FileSystem().FileExists(a));
  EXPECT_EQ(Read(root_ + "\\SUB\\" + A("ПЕРЕНЕСЁН.TXT")), "first");
}

TEST_F(WindowsBackendTest, ListingsGiveNamesKindsSizesInOrder) {
  Write(root_ + "\\b.txt", "12345");
  Write(root_ + "\\" + A("Я.txt"), "");
  ASSERT_TRUE(FileSystem().CreateDirectory(root_ + "\\A"));
  const std::vector<DirEntry> listed = FileSystem().ListDirectory(root_);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Name, "A");
  EXPECT_NE(listed[0].Attributes & faDirectory, 0);
  EXPECT_EQ(listed[1].Name, "b.txt");
  EXPECT_EQ(listed[1].Size, 5);
  EXPECT_EQ(listed[1].Attributes & faDirectory, 0);
  EXPECT_EQ(listed[2].Name, A("Я.txt"));
  EXPECT_TRUE(FileSystem().ListDirectory(root_ + "\\missing").empty());
}

TEST_F(WindowsBackendTest, DeletingATreeDoesNotFollowALinkToAFolderOutsideIt) {
  const std::string outside = root_ + "\\outside";
  const std::string tree = root_ + "\\tree";
  ASSERT_TRUE(ForceDirectories(outside));
  Write(outside + "\\precious.txt", "keep");
  ASSERT_TRUE(ForceDirectories(tree + "\\deep\\er"));
  Write(tree + "\\deep\\er\\file.txt", "go");
  Write(tree + "\\top.txt", "go");
  ASSERT_TRUE(MakeFolderLink(tree + "\\deep", "link", "..\\..\\outside"));
  ASSERT_TRUE(FileSystem().FileExists(tree + "\\deep\\link\\precious.txt"));

  FileSystem().DeleteTree(tree);
  EXPECT_EQ(Read(outside + "\\precious.txt"), "keep");
  // Everything else of the tree is gone. (Windows removes the link and then the tree's folders;
  // Wine reports the removal of a host link as done and keeps it, and so the folders that hold it.)
  EXPECT_FALSE(FileSystem().FileExists(tree + "\\top.txt"));
  EXPECT_FALSE(FileSystem().DirectoryExists(tree + "\\deep\\er"));

  // A tree that is itself such a link is left alone, and so is the folder it names.
  const std::wstring top_link = win32::Wide(root_ + "\\top-link");
  ASSERT_TRUE(MakeFolderLink(root_, "top-link", "outside"));
  FileSystem().DeleteTree(root_ + "\\top-link");
  EXPECT_TRUE(Listed(top_link)) << "the link stays";
  EXPECT_EQ(Read(outside + "\\precious.txt"), "keep");
  RemoveDirectoryW(top_link.c_str());
}

TEST_F(WindowsBackendTest, ATreeWithAReadOnlyFileKeepsItAndItsFolders) {
  ASSERT_TRUE(ForceDirectories(root_ + "\\t\\keep"));
  Write(root_ + "\\t\\keep\\ro.txt", "ro");
  Write(root_ + "\\t\\gone.txt", "rw");
  ASSERT_TRUE(FileSystem().SetFileAttributes(root_ + "\\t\\keep\\ro.txt", faReadOnly));
  FileSystem().DeleteTree(root_ + "\\t");
  EXPECT_EQ(Read(root_ + "\\t\\keep\\ro.txt"), "ro");
  EXPECT_FALSE(FileSystem().FileExists(root_ + "\\t\\gone.txt"));
}

TEST_F(WindowsBackendTest, DrivesAndCurrentFolders) {
  EXPECT_EQ(FileSystem().GetDriveType("C:\\"), DriveType::Fixed);
  EXPECT_EQ(FileSystem().GetDriveType("C:"), DriveType::Fixed);
  EXPECT_EQ(FileSystem().GetDriveType("C:\\windows"), DriveType::NoRootDir) << "not a root";
  std::string label = "unset";
  EXPECT_TRUE(FileSystem().GetVolumeLabel("C:\\", label));
  EXPECT_NE(label, "unset");

  const std::string before = FileSystem().GetCurrentDir();
  ASSERT_TRUE(FileSystem().SetCurrentDir(root_));
  EXPECT_TRUE(AnsiSameText(FileSystem().GetCurrentDir(), root_));
  EXPECT_TRUE(AnsiSameText(FileSystem().DriveCurrentDir(0), root_));
  EXPECT_TRUE(AnsiSameText(FileSystem().DriveCurrentDir(root_[0] - 'A' + 1), root_));
  Write("relative.txt", "here");
  EXPECT_EQ(Read(root_ + "\\relative.txt"), "here");
  EXPECT_TRUE(AnsiSameText(FileSystem().WindowsPath(AnsiToUtf8(A("отн.txt"))), root_ + "\\" + A("отн.txt")));
  ASSERT_TRUE(FileSystem().SetCurrentDir(before));
}

TEST(WindowsRegistry, StringsInTheThreeRootsAreTheSystemsOwn) {
  const std::string key = "\\Software\\CorvinaTest" + std::to_string(GetCurrentProcessId());
  const std::string value = A("Значение с буквами");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
    SCOPED_TRACE(root);
    const std::string path = root == HKEY_CLASSES_ROOT ? key.substr(9) : key;  // classes live at the root
    TRegistry registry;
    registry.SetRootKey(root);
    EXPECT_FALSE(registry.KeyExists(path));
    EXPECT_FALSE(registry.OpenKey(path, false));
    ASSERT_TRUE(registry.OpenKey(path, true));
    registry.WriteString(A("Имя"), value);
    registry.WriteString("", "default");
    registry.CloseKey();

    // The system holds the UTF-16 text, seen through the wide-character API itself.
    ::HKEY opened = nullptr;
    const ::HKEY system_root = reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    ASSERT_EQ(RegOpenKeyExW(system_root, win32::Wide(path.substr(1)).c_str(), 0, KEY_READ | KEY_WRITE, &opened),
              ERROR_SUCCESS);
    wchar_t data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(opened, L"\x0418\x043C\x044F", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(data), win32::Wide(value));
    const DWORD number = 7;
    RegSetValueExW(opened, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(opened);

    ASSERT_TRUE(registry.OpenKeyReadOnly(path));
    EXPECT_EQ(registry.ReadString(A("имя")), value) << "names ignore case";
    EXPECT_EQ(registry.ReadString(""), "default");
    EXPECT_EQ(registry.ReadString("Missing"), "");
    EXPECT_THROW(registry.ReadString("Number"), ERegistryException);
    EXPECT_THROW(registry.WriteString("x", "y"), ERegistryException) << "opened read-only";
    registry.CloseKey();

    ASSERT_TRUE(registry.OpenKey(path, false));
    EXPECT_TRUE(registry.DeleteValue("Number"));
    EXPECT_FALSE(registry.ValueExists("Number"));
    registry.CloseKey();
    RegDeleteKeyW(system_root, win32::Wide(path.substr(1)).c_str());
  }
}

TEST(WindowsRegistry, ProgramFilesComesFromTheSystem) {
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
  const std::string folder = registry.ReadString("ProgramFilesDir");
  EXPECT_FALSE(folder.empty());
  EXPECT_TRUE(FileSystem().DirectoryExists(folder)) << folder;
}

TEST_F(WindowsBackendTest, ShellLinksAreSavedByTheShellAndLongNamesRefused) {
  const std::string target = root_ + "\\target.exe";
  Write(target, "MZ");
  const std::string link = root_ + "\\" + A("Ярлык.lnk");
  ASSERT_TRUE(CreateShellLink(target, "\"a b\" c", root_, link));
  EXPECT_TRUE(FileSystem().FileExists(link));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(link, bytes));
  ASSERT_GE(bytes.size(), 76u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4)) << "a shell link header";
  // The shell link's file as another reader sees it: lnkinfo on the host. The target's name is
  // ASCII: Wine's link object writes the target's path in the ANSI code page alone, where Windows
  // adds it in UTF-16; the arguments and the working folder are UTF-16 strings on both.
  const std::string plain_target = ExtractFilePath(ExcludeTrailingBackslash(root_)) + "corvina-target-" +
                                   std::to_string(GetCurrentProcessId()) + ".exe";
  Write(plain_target, "MZ");
  const std::string arguments = A("\"Журнал работы.log\" /тихо");
  const std::string folder = root_ + "\\" + A("Рабочая папка");
  ASSERT_TRUE(FileSystem().CreateDirectory(folder));
  ASSERT_TRUE(CreateShellLink(plain_target, arguments, folder, root_ + "\\read.lnk"));
  const std::string info = LnkInfo(root_, "read.lnk");
  // lnkinfo writes "<tabs>Field<tabs>: value" lines.
  std::map<std::string, std::string> fields;
  for (size_t start = 0; start < info.size();) {
    const size_t end = std::min(info.find('\n', start), info.size());
    const std::string line = info.substr(start, end - start);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[Trim(line.substr(0, colon))] = line.substr(colon + 2);
    start = end + 1;
  }
  EXPECT_EQ(fields["Local path"], plain_target) << info;
  FileSystem().DeleteFile(plain_target);
  EXPECT_EQ(fields["Working directory"], AnsiToUtf8(folder)) << info;
  EXPECT_EQ(fields["Command line arguments"], AnsiToUtf8(arguments)) << info;
  // Replacing a link of the same name.
  EXPECT_TRUE(CreateShellLink(target, "", "", link));

  std::string long_name = root_ + "\\";
  long_name.append(MaxShellLinkPathLength - long_name.size() - 4, 'n');
  EXPECT_TRUE(CreateShellLink(target, "", "", long_name + ".lnk")) << "199 characters fit";
  EXPECT_FALSE(CreateShellLink(target, "", "", long_name + "x.lnk")) << "200 do not";
  EXPECT_FALSE(FileSystem().FileExists(long_name + "x.lnk"));
}

TEST_F(WindowsBackendTest, AStartedProgramIsNotAwaited) {
  // The recording stand-in beside this test program, copied into a folder of its own.
  const std::string own = OwnProgramFile();
  const std::string program = root_ + "\\" + A("Старт.exe");
  ASSERT_TRUE(FileSystem().CopyFile(ExtractFilePath(own) + "TF4Setup.exe", program, true));
  const std::string work = root_ + "\\" + A("рабочая");
  ASSERT_TRUE(FileSystem().CreateDirectory(work));
  Write(root_ + "\\" + A("Старт.hold"), "");

  ASSERT_TRUE(RunProgram(program, A("-go \"C:\\дальше\""), work, 0));
  // The program waits for the hold file to go, so it is still running now that the call returned;
  // its record shows it was started, with its arguments, in the working folder.
  const std::string record = root_ + "\\" + A("Старт.started");
  std::string started;
  for (int i = 0; i < 300 && !ReadWholeFile(record, started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(FileSystem().FileExists(root_ + "\\" + A("Старт.hold")));
  EXPECT_EQ(started, AnsiToUtf8(work + "\n-go\nC:\\" + A("дальше") + "\n"));
  FileSystem().DeleteFile(root_ + "\\" + A("Старт.hold"));
  // Give it time to see that and end before the folder goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  EXPECT_FALSE(RunProgram(root_ + "\\missing.exe", "", "", 0));
}

TEST(WindowsMachine, OwnFileAndFolders) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  EXPECT_EQ(OwnProgramFile(), win32::Narrow(own));
  EXPECT_TRUE(FileSystem().FileExists(OwnProgramFile()));
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(SystemDirectory(), win32::Narrow(system));
  for (SpecialFolder folder : {SpecialFolder::Programs, SpecialFolder::DesktopDirectory}) {
    const std::string path = SpecialFolderPath(folder);
    EXPECT_TRUE(FileSystem().DirectoryExists(path)) << static_cast<int>(folder) << ": " << path;
  }
}

TEST(WindowsMachine, TheStringTableIsAResourceOfTheProgramFile) {
  const ModuleResource* found = FindModuleResource("s_stringtable", "S_STREAM");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->Data.size(), kStreamStringTable.size());
  EXPECT_TRUE(std::equal(found->Data.begin(), found->Data.end(), kStreamStringTable.begin()));
  // The bytes lie in the program's own image, not in the built-in copy.
  const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  EXPECT_GE(found->Data.data(), image);
  EXPECT_LE(found->Data.data() + found->Data.size(), image + headers->OptionalHeader.SizeOfImage);
  EXPECT_NE(found->Data.data(), kStreamStringTable.data());
  EXPECT_EQ(FindModuleResource("S_StringTable", "S_Other"), nullptr);

  EXPECT_EQ(LoadResMessage(kStreamStringTableName, SStreamInvalidSeekOrigin), "Invalid seek origin (%d)");
}

}  // namespace
}  // namespace corvina

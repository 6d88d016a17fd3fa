/*
 * Passes every IFileSystem call unchanged to the file system beneath it, so a layer can derive
 * from this class and override only the calls it changes. The inner file system is held by shared
 * pointer and lives as long as this layer. A layer that overrides, say, CreateDirectory sees only
 * the direct calls made to it. The inner file system's own compound operations do not reach it,
 * because they are forwarded whole.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace corvina {

// Everything a file system does, passed on to the one beneath: the base of a layer that changes
// a few of the calls and passes the rest on.
class ForwardingFileSystem : public IFileSystem {
public:
  // Every call dereferences inner, so it must not be null.
  explicit ForwardingFileSystem(std::shared_ptr<IFileSystem> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode, std::string& error) override {
    return inner_->Open(path, mode, error);
  }
  bool FileExists(const std::string& path) override { return inner_->FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return inner_->DirectoryExists(path); }
  bool CreateDirectory(const std::string& path) override { return inner_->CreateDirectory(path); }
  bool RemoveDirectory(const std::string& path) override { return inner_->RemoveDirectory(path); }
  bool DeleteFile(const std::string& path) override { return inner_->DeleteFile(path); }
  bool MoveFile(const std::string& from, const std::string& to) override { return inner_->MoveFile(from, to); }
  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    return inner_->CopyFile(from, to, fail_if_exists);
  }
  int32_t GetFileAttributes(const std::string& path) override { return inner_->GetFileAttributes(path); }
  bool SetFileAttributes(const std::string& path, int32_t attributes) override {
    return inner_->SetFileAttributes(path, attributes);
  }
  int32_t FileAge(const std::string& path) override { return inner_->FileAge(path); }
  bool SetFileDate(const std::string& path, int32_t dos_date_time) override {
    return inner_->SetFileDate(path, dos_date_time);
  }
  std::vector<DirEntry> ListDirectory(const std::string& path) override { return inner_->ListDirectory(path); }
  // Forwarding this runs the inner file system's own version, whose DirectoryExists and
  // CreateDirectory calls go to the inner one. A layer that must see each level as its own change
  // has to override this and call IFileSystem::ForceDirectories instead. The same holds for
  // DeleteTree and DeleteEmptiedTree.
  bool ForceDirectories(const std::string& path, bool* made) override { return inner_->ForceDirectories(path, made); }
  void DeleteTree(const std::string& folder) override { inner_->DeleteTree(folder); }
  void DeleteEmptiedTree(const std::string& folder, const std::vector<std::string>& subfolders) override {
    inner_->DeleteEmptiedTree(folder, subfolders);
  }
  DriveType GetDriveType(const std::string& root) override { return inner_->GetDriveType(root); }
  bool GetVolumeLabel(const std::string& root, std::string& label) override {
    return inner_->GetVolumeLabel(root, label);
  }
  std::string DriveCurrentDir(int drive) override { return inner_->DriveCurrentDir(drive); }
  std::string GetCurrentDir() override { return inner_->GetCurrentDir(); }
  bool SetCurrentDir(const std::string& path) override { return inner_->SetCurrentDir(path); }
  std::string HostPath(const std::string& windows_path) override { return inner_->HostPath(windows_path); }
  std::string WindowsPath(const std::string& host_path) override { return inner_->WindowsPath(host_path); }

protected:
  // Protected so a derived layer can reach the file system beneath, for example to do the real
  // work around the calls it changes.
  std::shared_ptr<IFileSystem> inner_;
};

}  // namespace corvina

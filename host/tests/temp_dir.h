// Test support shared by every folder's tests: a fresh directory under the
// system's temporary directory for one test, removed with all it holds when
// the test ends; WorkDir also makes it the working directory meanwhile.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testfs {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "pelinar") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
        EXPECT_FALSE(path_.empty()) << "cannot make a temporary directory";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

  private:
    std::string path_;
};

class WorkDir : public TempDir {
  public:
    explicit WorkDir(const std::string& prefix = "pelinar")
        : TempDir(prefix), old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path());
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }

  private:
    std::filesystem::path old_;
};

}  // namespace testfs

// A scratch folder tree under /tmp for file tests, removed with everything in
// it at the end of the test. Set-up and checks go through std::filesystem,
// independently of the engine code under test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace QelTest
{

class TempTree
{
public:
    TempTree()
    {
        char aTemplate[] = "/tmp/qel-files-XXXXXX";
        const char* p = mkdtemp(aTemplate);
        sRoot = p ? p : "";
    }
    ~TempTree()
    {
        std::error_code oError;
        std::filesystem::remove_all(sRoot, oError);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The full path of a name relative to the root.
    std::string Path(const std::string& sRelative = "") const
    {
        return sRelative.empty() ? sRoot : sRoot + "/" + sRelative;
    }
    // Writes a file, creating its folders.
    void Write(const std::string& sRelative, const std::string& sContent) const
    {
        const std::filesystem::path oPath(Path(sRelative));
        std::filesystem::create_directories(oPath.parent_path());
        std::ofstream oOut(oPath, std::ios::binary | std::ios::trunc);
        oOut.write(sContent.data(), (std::streamsize)sContent.size());
    }
    void MakeFolder(const std::string& sRelative) const
    {
        std::filesystem::create_directories(Path(sRelative));
    }
    // The file's bytes, or "<missing>".
    std::string Read(const std::string& sRelative) const { return ReadPath(Path(sRelative)); }
    static std::string ReadPath(const std::string& sPath)
    {
        std::ifstream oIn(sPath, std::ios::binary);
        if (!oIn) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& sRelative) const
    {
        std::error_code oError;
        return std::filesystem::symlink_status(Path(sRelative), oError).type() !=
               std::filesystem::file_type::not_found;
    }
    // Entry names of a folder, sorted.
    std::string List(const std::string& sRelative = "") const
    {
        std::string s;
        std::vector<std::string> a;
        for (const auto& e : std::filesystem::directory_iterator(Path(sRelative)))
            a.push_back(e.path().filename().string());
        std::sort(a.begin(), a.end());
        for (const std::string& sName : a) s += (s.empty() ? "" : " ") + sName;
        return s;
    }

private:
    std::string sRoot;
};

} // namespace QelTest

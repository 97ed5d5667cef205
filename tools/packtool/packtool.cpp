//------------------------------------------------------------------------------
// packtool: pack archives from the command line, through the engine's own
// pack code (the content pipeline and the tests use it).
//
//   packtool build DIR OUT    packs every file under DIR (paths relative to
//                             DIR, "/" separators); OUT ending in ".zpe" is keyed
//   packtool list PACK        one line per entry: path, stored size, size, CRC
//   packtool cat PACK PATH    the entry's bytes on standard output
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{
// Builds, lists and reads pack archives through PakFile. The entry point picks a command by name
// and exact argument count, and the command's result becomes the exit code: 0 for success, 1 for a
// failure, 2 for wrong usage. Whether a pack is keyed is decided from its file name alone, both
// when building and when mounting, so a pack renamed to or from that suffix is opened the other
// way. Problems, including the engine's own warnings and errors, go to standard error, which keeps
// them out of a listing or an entry's bytes.
void PrintProblem(int32, const char* pText)
{
    fprintf(stderr, "packtool: %s\n", pText);
}

// The length test comes first, as s.size() - n would wrap around for a shorter string. Case
// matters: "A.ZPE" does not end with ".zpe".
bool EndsWith(const std::string& s, const char* pSuffix)
{
    const size_t n = strlen(pSuffix);
    return s.size() >= n && s.compare(s.size() - n, n, pSuffix) == 0;
}

bool IsKeyed(const std::string& sPack)
{
    return EndsWith(sPack, ".zpe");
}

int Usage()
{
    fprintf(stderr, "usage: packtool build DIR OUT\n"
                    "       packtool list PACK\n"
                    "       packtool cat PACK PATH\n");
    return 2;
}

// Gathers and sorts the names, adds the files, builds in a work folder, then renames the result
// onto sOut, so a failed build leaves an existing sOut as it was.
int Build(const std::string& sFolder, const std::string& sOut)
{
    std::error_code oError;
    if (!fs::is_directory(sFolder, oError))
    {
        fprintf(stderr, "packtool: '%s' is not a folder\n", sFolder.c_str());
        return 1;
    }
    std::vector<std::string> aFiles;
    fs::recursive_directory_iterator oWalk(sFolder, oError), oEnd;
    // The error_code overloads report failures instead of throwing. An error in opening or
    // stepping ends the loop, and the test after it rejects the partial list.
    for (; !oError && oWalk != oEnd; oWalk.increment(oError))
    {
        // Only regular files are taken, so an empty folder leaves no entry. With DIR "data",
        // "data/maps/a.txt" is stored as "maps/a.txt".
        if (oWalk->is_regular_file(oError))
            aFiles.push_back(oWalk->path().lexically_relative(sFolder).generic_string());
    }
    if (oError)
    {
        fprintf(stderr, "packtool: cannot list '%s': %s\n", sFolder.c_str(), oError.message().c_str());
        return 1;
    }
    // Directory order is unspecified; sorting adds the same tree's files in the same order each
    // time.
    std::sort(aFiles.begin(), aFiles.end());

    PakFile oPak;
    for (const std::string& sRelative : aFiles)
    {
        const std::string sSource = (fs::path(sFolder) / sRelative).string();
        if (!oPak.AddFile(String(sRelative.c_str()), String(sSource.c_str()), false))
        {
            fprintf(stderr, "packtool: cannot add '%s'\n", sRelative.c_str());
            return 1;
        }
    }

    // The builder names its file after the pack's name; it is built in a
    // private folder beside OUT and renamed onto OUT.
    const fs::path oOut(sOut);
    std::string sParent = oOut.parent_path().string();
    // A bare "out.zpe" has no parent path. The work folder must sit beside OUT, because rename
    // cannot move a file to another file system.
    if (sParent.empty()) sParent = ".";
    std::string sTemplate = sParent + "/.packtool.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // zero.
    std::vector<char> aTemplate(sTemplate.begin(), sTemplate.end());
    aTemplate.push_back(0);
    if (!mkdtemp(aTemplate.data()))
    {
        fprintf(stderr, "packtool: cannot create a work folder in '%s'\n", sParent.c_str());
        return 1;
    }
    const std::string sWork(aTemplate.data());
    const std::string sName = oOut.stem().string();
    bool bOk = oPak.BuildPakFile(String(sName.c_str()), String(sWork.c_str()), IsKeyed(sOut), true);
    if (bOk && rename(oPak.GetBuiltFilePath().GetBuffer(), sOut.c_str()) != 0)
    {
        fprintf(stderr, "packtool: cannot move the pack to '%s': %s\n", sOut.c_str(), strerror(errno));
        bOk = false;
    }
    // Runs after success and failure alike, so the work folder does not stay behind.
    fs::remove_all(sWork, oError);
    if (!bOk) return 1;
    printf("%s: %u entries, %u bytes\n", sOut.c_str(), oPak.GetBuiltEntryCount(), oPak.GetBuiltSize());
    return 0;
}

// Shared first step of List and Cat; the pak system is switched on only once the pack has loaded.
bool Mount(PakFile& oPak, const std::string& sPack)
{
    if (!oPak.LoadPakFile(String(sPack.c_str()), IsKeyed(sPack), nullptr, String("gam"), 0, nullptr))
    {
        fprintf(stderr, "packtool: cannot mount '%s'\n", sPack.c_str());
        return false;
    }
    oPak.SetUsePakSystem(true);
    return true;
}

int List(const std::string& sPack)
{
    PakFile oPak;
    if (!Mount(oPak, sPack)) return 1;
    // Pointers into the mounted pack, sorted by path in byte order without moving its entries;
    // oPak must outlive them.
    std::vector<const PakFile::PakFileEntry*> aEntries;
    for (uint32 i = 0; i < oPak.GetEntryCount(); i++) aEntries.push_back(&oPak.GetEntryAt(i));
    std::sort(aEntries.begin(), aEntries.end(),
              [](const PakFile::PakFileEntry* a, const PakFile::PakFileEntry* b)
              { return strcmp(a->sPath.GetBuffer(), b->sPath.GetBuffer()) < 0; });
    for (const PakFile::PakFileEntry* p : aEntries)
        printf("%s %u %u %08x\n", p->sPath.GetBuffer(), p->iStoredSize, p->iSize, p->iCRC);
    return 0;
}

int Cat(const std::string& sPack, const std::string& sPath)
{
    PakFile oPak;
    if (!Mount(oPak, sPack)) return 1;
    uint32 iStored = 0, iSize = 0;
    // Looked up first because OpenFile takes the size, and so that a missing entry gets a
    // different message from an unreadable one.
    if (!oPak.GetLengthFile(String(sPath.c_str()), iStored, iSize))
    {
        fprintf(stderr, "packtool: no entry '%s' in '%s'\n", sPath.c_str(), sPack.c_str());
        return 1;
    }
    Buffer oBytes;
    if (!oPak.OpenFile(String(sPath.c_str()), &oBytes, iSize, 0, 0))
    {
        fprintf(stderr, "packtool: cannot read '%s' from '%s'\n", sPath.c_str(), sPack.c_str());
        return 1;
    }
    // An empty entry writes nothing and still succeeds.
    if (oBytes.GetSize() && fwrite(oBytes.GetData(), 1, oBytes.GetSize(), stdout) != oBytes.GetSize())
        return 1;
    // Output may still be buffered, so a full disk or closed pipe can show up only at this flush.
    return fflush(stdout) == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Set before any command runs, so that problems met while packing or mounting are printed.
    Log::SetWarningCallback(PrintProblem);
    Log::SetErrorCallback(PrintProblem);
    if (argc < 2) return Usage();
    const std::string sCommand = argv[1];
    // argc counts the program's name, so 4 means the command and two arguments.
    if (sCommand == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (sCommand == "list" && argc == 3) return List(argv[2]);
    if (sCommand == "cat" && argc == 4) return Cat(argv[2], argv[3]);
    return Usage();
}

// Mounts arbitrary bytes as a pack and reads every entry: whole reads, the
// partial reads of version 5, and the file thread's read into buffers of
// exactly the entry's sizes; plug-ins found are extracted into a scratch
// folder, which is checked to hold all that was written.
//
// Input: byte 0 = options (bit 0 keyed, bit 1 extract plug-ins, bits 2-3 a
// base offset of 0, 1, 7 or 37 bytes), then the file's bytes.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/PakFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Torvane::EngineCore;

namespace
{
// The file thread's read is only tried when its buffers stay this small.
const uint32 kStaticReadLimit = 64u << 20;

void Check(bool b)
{
    if (!b) abort();
}

const std::string& ScratchRoot()
{
    static const std::string s = "/tmp/fuzz_pak_" + std::to_string(getpid());
    return s;
}

// Nothing may appear beside the plug-in folder inside the scratch root.
void CheckScratchRoot()
{
    DIR* pDir = opendir(ScratchRoot().c_str());
    if (!pDir) return;
    while (const dirent* p = readdir(pDir))
        Check(!strcmp(p->d_name, ".") || !strcmp(p->d_name, "..") || !strcmp(p->d_name, "plugins") ||
              !strcmp(p->d_name, "pack.zpk"));
    closedir(pDir);
}

void ReadEveryEntry(PakFile& oPak)
{
    for (uint32 i = 0; i < oPak.GetEntryCount(); i++)
    {
        const PakFile::PakFileEntry oEntry = oPak.GetEntryAt(i);
        const String& sPath = oEntry.sPath;
        Buffer oOut;
        uint32 iSize = 0;
        if (oPak.OpenFile(sPath, &oOut, iSize, 0, 0) && !(oEntry.iFlags & PakFile::kFlagStored))
            Check(oOut.GetSize() == oEntry.iSize || oOut.GetSize() == oEntry.iStoredSize);
        oPak.OpenFile(sPath, &oOut, iSize, 0, 4096);
        oPak.OpenFile(sPath, &oOut, iSize, 4097, 1u << 20);
        oPak.OpenFile(sPath, &oOut, iSize, 1, 10);
        uint32 iStored = 0;
        Check(oPak.GetLengthFile(sPath, iStored, iSize) || sPath.GetCharCount() >= PakFile::kPathCapacity);
        oPak.GetCRCFile(sPath);

        if (oEntry.iStoredSize > kStaticReadLimit || oEntry.iSize > kStaticReadLimit ||
            sPath.GetCharCount() >= PakFile::kPathCapacity)
            continue;
        const PakFile::PathString sStatic(sPath.GetBuffer());
        Buffer oWork, oOutput;
        oWork.Reserve(oEntry.iStoredSize);
        oOutput.Reserve(oEntry.iSize);
        oPak.StaticOpenFile(sStatic, &oWork, &oOutput, 0, 0);
        oPak.StaticOpenFile(sStatic, &oWork, &oOutput, 0, 100);
        oPak.StaticOpenFile(sStatic, &oWork, &oOutput, 5000, 100);
        Check(oWork.GetCapacity() == oEntry.iStoredSize || oEntry.iStoredSize == 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize < 1 || iSize > (1u << 24)) return 0;
    const uint8 iOptions = pData[0];
    const bool bKeyed = iOptions & 1;
    const bool bPlugins = iOptions & 2;
    static const uint32 aBaseOffsets[4] = {0, 1, 7, 37};
    const uint32 iBaseOffset = aBaseOffsets[(iOptions >> 2) & 3];

    mkdir(ScratchRoot().c_str(), 0700);
    const std::string sPack = ScratchRoot() + "/pack.zpk";
    FILE* pFile = fopen(sPack.c_str(), "wb");
    if (!pFile) return 0;
    if (iSize > 1) fwrite(pData + 1, 1, iSize - 1, pFile);
    fclose(pFile);

    const String sPackPath(sPack.c_str());
    PakFile::IsValid(sPackPath, bKeyed, iBaseOffset);
    {
        PakFile oPak;
        String sGame("Games/");
        String sPlugins((ScratchRoot() + "/plugins/").c_str());
        oPak.LoadPakFile(sPackPath, bKeyed, &sGame, String("gam"), iBaseOffset,
                         bPlugins ? &sPlugins : nullptr);
        oPak.SetUsePakSystem(true);
        ReadEveryEntry(oPak);
    }
    CheckScratchRoot();
    FileUtils::DeleteDirectory(String((ScratchRoot() + "/plugins").c_str()), true);
    return 0;
}

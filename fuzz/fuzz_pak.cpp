// Mounts arbitrary bytes as a pack and reads every entry: whole reads, the
// partial reads of version 5, and the file thread's read into buffers of
// exactly the entry's sizes; plug-ins found are extracted into a scratch
// folder, which is checked to hold all that was written.
//
// Input: byte 0 = options (bit 0 keyed, bit 1 extract plug-ins, bits 2-3 a
// base offset of 0, 1, 7 or 37 bytes, bit 4 composed), then the file's
// bytes. A composed input is a list of entries from which the harness makes
// a well-formed version-5 pack (with right CRCs), so that the fuzzer reaches
// what lies behind the checks: decompression, manifests, game files and
// extraction. Each entry: path length (1 byte), path, data length (2 bytes),
// data, flags (1 byte: bit 0 stored).
#include "FuzzSupport.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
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
#include <vector>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
// The file thread's read is only tried when its buffers stay this small.
const uint32 kStaticReadLimit = 64u << 20;

void RemoveScratchRoot();

const std::string& ScratchRoot()
{
    static const std::string s = "/tmp/fuzz_pak_" + std::to_string(getpid());
    static const bool bCleanedAtExit = atexit(RemoveScratchRoot) == 0;
    (void)bCleanedAtExit;
    return s;
}

void RemoveScratchRoot()
{
    FileUtils::DeleteDirectory(String(ScratchRoot().c_str()), true);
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

void PutU32(std::vector<uint8>& a, uint32 v)
{
    for (int i = 0; i < 4; i++) a.push_back((uint8)(v >> (8 * i)));
}

// A version-5 pack of the entries the input lists (see the top).
std::vector<uint8> ComposePack(const uint8_t* p, size_t n, bool bKeyed)
{
    std::vector<uint8> aTable, aData;
    std::vector<std::pair<uint32, uint32>> aScrambled;
    uint32 iCount = 0;
    size_t c = 0;
    while (c < n && iCount < 64)
    {
        const size_t iPathLength = p[c++];
        if (c + iPathLength + 2 > n) break;
        const uint8_t* pPath = p + c;
        c += iPathLength;
        size_t iLength = (size_t)p[c] | ((size_t)p[c + 1] << 8);
        c += 2;
        if (iLength > n - c) iLength = n - c;
        const uint8_t* pBytes = p + c;
        c += iLength;
        const bool bStored = c < n && (p[c++] & 1);

        std::vector<uint8> aStored;
        if (bStored)
            aStored.assign(pBytes, pBytes + iLength);
        else
        {
            uint32 iRoom = (uint32)iLength + (uint32)iLength / 1000 + 64;
            aStored.resize(iRoom);
            if (!Compressor::CompressZLIB(pBytes, (uint32)iLength, aStored.data(), iRoom)) continue;
            aStored.resize(iRoom);
        }
        PutU32(aTable, (uint32)iPathLength);
        aTable.insert(aTable.end(), pPath, pPath + iPathLength);
        PutU32(aTable, (uint32)aData.size());
        PutU32(aTable, (uint32)aStored.size());
        PutU32(aTable, (uint32)iLength);
        PutU32(aTable, Crc32::Compute((uint32)aStored.size(), aStored.data()));
        aTable.push_back(bStored ? PakFile::kFlagStored : 0);
        aTable.push_back(0);
        const uint32 iScrambled = bStored && aStored.size() > PakFile::kStoredScrambleLength
                                      ? PakFile::kStoredScrambleLength
                                      : (uint32)aStored.size();
        aScrambled.push_back({(uint32)aData.size(), iScrambled});
        aData.insert(aData.end(), aStored.begin(), aStored.end());
        iCount++;
    }
    const uint32 iCheck =
        Crc32::Compute((uint32)aTable.size(), aTable.data()) + (bKeyed ? PakFile::kKeyedPackConstant : 0);
    PakFile::ApplyKey(aTable.data(), (uint32)aTable.size(), iCheck, 0);
    std::vector<uint8> aPack = {5};
    PutU32(aPack, 8);
    aPack.insert(aPack.end(), 8, ' ');
    PutU32(aPack, iCheck);
    PutU32(aPack, iCount);
    PutU32(aPack, 25 + (uint32)aTable.size());
    aPack.insert(aPack.end(), aTable.begin(), aTable.end());
    const size_t iDataStart = aPack.size();
    aPack.insert(aPack.end(), aData.begin(), aData.end());
    // The key is known once the table is: each entry is scrambled from its
    // own start now.
    for (const auto& o : aScrambled)
        PakFile::ApplyKey(aPack.data() + iDataStart + o.first, o.second, iCheck, 0);
    return aPack;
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
    if (iSize < 1 || iSize > 0xFFFFFFFFu) return 0;
    const uint8 iOptions = pData[0];
    const bool bKeyed = iOptions & 1;
    const bool bPlugins = iOptions & 2;
    static const uint32 aBaseOffsets[4] = {0, 1, 7, 37};
    const uint32 iBaseOffset = aBaseOffsets[(iOptions >> 2) & 3];

    mkdir(ScratchRoot().c_str(), 0700);
    const std::string sPack = ScratchRoot() + "/pack.zpk";
    FILE* pFile = fopen(sPack.c_str(), "wb");
    if (!pFile) return 0;
    if (iOptions & 16)
    {
        const std::vector<uint8> aPack = ComposePack(pData + 1, iSize - 1, bKeyed);
        fwrite(std::vector<uint8>(iBaseOffset, 'H').data(), 1, iBaseOffset, pFile);
        fwrite(aPack.data(), 1, aPack.size(), pFile);
    }
    else if (iSize > 1)
        fwrite(pData + 1, 1, iSize - 1, pFile);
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

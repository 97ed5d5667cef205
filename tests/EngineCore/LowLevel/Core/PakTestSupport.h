// Pack fixtures for the pack tests: a writer of the pack format made apart
// from the engine's builder (so that fixtures of every version, damaged ones
// included, can be made byte by byte), log capture, and CRC-32 forging.
#pragma once

#include "EngineCore/LowLevel/Core/Log.h"
#include "support/LogCapture.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace QelTest
{

typedef std::string Bytes;

inline uint32_t Crc(const Bytes& s)
{
    return (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(s.data()), (uInt)s.size());
}

inline Bytes Zlib(const Bytes& s)
{
    uLongf n = compressBound((uLong)s.size());
    Bytes aOut(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&aOut[0]), &n, reinterpret_cast<const Bytef*>(s.data()),
              (uLong)s.size(), 9);
    aOut.resize(n);
    return aOut;
}

inline Bytes RandomBytes(size_t n, uint32_t iSeed)
{
    std::mt19937 oRandom(iSeed);
    Bytes s(n, '\0');
    for (char& c : s) c = (char)oRandom();
    return s;
}

inline Bytes TextBytes(size_t n, uint32_t iSeed)
{
    static const char* aWords[] = {"pack ", "entry ", "table ", "scene ", "mesh\n", "0.25 ", "texture "};
    std::mt19937 oRandom(iSeed);
    Bytes s;
    while (s.size() < n) s += aWords[oRandom() % 7];
    s.resize(n);
    return s;
}

inline Bytes ReadFileBytes(const std::string& sPath)
{
    std::ifstream oIn(sPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& sPath, const Bytes& s)
{
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    oOut.write(s.data(), (std::streamsize)s.size());
}

inline void PutU32(Bytes& s, uint32_t v)
{
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

inline uint32_t GetU32(const Bytes& s, size_t i)
{
    return (uint32_t)(uint8_t)s[i] | ((uint32_t)(uint8_t)s[i + 1] << 8) |
           ((uint32_t)(uint8_t)s[i + 2] << 16) | ((uint32_t)(uint8_t)s[i + 3] << 24);
}

// Byte i of the range ^= key byte (phase + i) mod 4, key bytes little-endian.
inline void Scramble(Bytes& s, size_t iFrom, size_t iCount, uint32_t iKey, uint32_t iPhase)
{
    for (size_t i = 0; i < iCount && iFrom + i < s.size(); i++)
        s[iFrom + i] = (char)((uint8_t)s[iFrom + i] ^ (uint8_t)(iKey >> (8 * ((iPhase + i) % 4))));
}

struct FixtureEntry
{
    std::string sPath;
    Bytes sStored;          // the stored bytes, unscrambled
    uint32_t iSize;         // after decompression
    uint16_t iFlags = 0;    // 1 merged, 2 stored
    int64_t iOffset = -1;   // -1: next free offset; otherwise shares that offset (nothing written)
    bool bHeadOnly = false; // scrambled over the first 4,096 bytes only
    int32_t iPhase = -1;    // -1: the version's phase
};

struct FixturePack
{
    uint8_t iVersion = 5;
    bool bKeyed = false;
    uint32_t iKeyedConstant = 0;
    std::vector<FixtureEntry> aEntries;
    // Made with the table: its CRC (+ the keyed constant), unless forced.
    bool bForceCheck = false;
    uint32_t iForcedCheck = 0;
    bool bForceCount = false;
    uint32_t iForcedCount = 0;
};

// The pack's bytes as the format describes them.
inline Bytes WritePack(FixturePack& oPack)
{
    Bytes sTable, sData;
    std::vector<uint32_t> aOffsets;
    for (FixtureEntry& e : oPack.aEntries)
    {
        uint32_t iOffset;
        if (e.iOffset < 0)
        {
            iOffset = (uint32_t)sData.size();
            sData += e.sStored;
        }
        else
            iOffset = (uint32_t)e.iOffset;
        aOffsets.push_back(iOffset);
        PutU32(sTable, (uint32_t)e.sPath.size());
        sTable += e.sPath;
        PutU32(sTable, iOffset);
        PutU32(sTable, (uint32_t)e.sStored.size());
        PutU32(sTable, e.iSize);
        PutU32(sTable, Crc(e.sStored));
        sTable += (char)(e.iFlags & 0xFF);
        sTable += (char)(e.iFlags >> 8);
    }
    uint32_t iCheck = Crc(sTable) + (oPack.bKeyed ? oPack.iKeyedConstant : 0);
    if (oPack.bForceCheck) iCheck = oPack.iForcedCheck;
    const uint32_t iTableEnd = 25 + (uint32_t)sTable.size();
    Scramble(sTable, 0, sTable.size(), iCheck, 0);

    size_t iWritten = 0;
    for (size_t i = 0; i < oPack.aEntries.size(); i++)
    {
        const FixtureEntry& e = oPack.aEntries[i];
        if (e.iOffset >= 0) continue;
        uint32_t iPhase = oPack.iVersion >= 4 ? 0 : (aOffsets[i] + iTableEnd - 25) % 4;
        if (e.iPhase >= 0) iPhase = (uint32_t)e.iPhase;
        const size_t iCount = e.bHeadOnly && e.sStored.size() > 4096 ? 4096 : e.sStored.size();
        Scramble(sData, iWritten, iCount, iCheck, iPhase);
        iWritten += e.sStored.size();
    }

    Bytes sPack;
    sPack += (char)oPack.iVersion;
    PutU32(sPack, 8);
    sPack += "  Qeltst";
    PutU32(sPack, iCheck);
    PutU32(sPack, oPack.bForceCount ? oPack.iForcedCount : (uint32_t)oPack.aEntries.size());
    PutU32(sPack, iTableEnd);
    return sPack + sTable + sData;
}

inline FixtureEntry ZlibEntry(const std::string& sPath, const Bytes& sContent)
{
    FixtureEntry e;
    e.sPath = sPath;
    e.sStored = Zlib(sContent);
    e.iSize = (uint32_t)sContent.size();
    return e;
}

// Four bytes that, appended to the prefix, give the wanted CRC-32.
inline Bytes ForgeCrcSuffix(const Bytes& sPrefix, uint32_t iWanted)
{
    uint32_t aTable[256];
    uint8_t aByTop[256];
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        aTable[i] = c;
        aByTop[c >> 24] = (uint8_t)i;
    }
    uint8_t aIndex[4];
    uint32_t r = iWanted ^ 0xFFFFFFFFu;
    for (int k = 3; k >= 0; k--)
    {
        aIndex[k] = aByTop[r >> 24];
        r = (r ^ aTable[aIndex[k]]) << 8;
    }
    uint32_t iRegister = Crc(sPrefix) ^ 0xFFFFFFFFu;
    Bytes sSuffix;
    for (int k = 0; k < 4; k++)
    {
        sSuffix += (char)((iRegister ^ aIndex[k]) & 0xFF);
        iRegister = (iRegister >> 8) ^ aTable[aIndex[k]];
    }
    return sSuffix;
}

} // namespace QelTest

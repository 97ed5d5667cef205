//------------------------------------------------------------------------------
// What the fuzz targets share: a failed check aborts, so the fuzzer keeps
// the input, and a buffer served through the cache's open callback holds
// exactly the input's bytes, so AddressSanitizer sees any read past it.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <unistd.h>

namespace QelFuzz
{
using Torvane::EngineCore::Buffer;
using Torvane::EngineCore::String;
using Torvane::EngineCore::uint32;

inline void Check(bool b)
{
    if (!b) abort();
}

struct Input
{
    const uint8_t* pData;
    uint32 iSize;
    // The path served first, when serving one file alone.
    std::string sServedPath;
};

// The cache's open callback, with an Input as its owner.
inline bool ServeInput(String&, Buffer& oBuffer, float& fProgress, uint32&, uint32& iTotalSize, void* pOwner)
{
    const Input* p = static_cast<const Input*>(pOwner);
    if (p->iSize && !oBuffer.AddData(p->iSize, p->pData)) return false;
    fProgress = 1.0f;
    iTotalSize = p->iSize;
    return true;
}

// ServeInput for the file of the resource named "fuzz" alone: a resource it
// names (a material's texture clip, say, or a render map named "fuzz." whose
// file is "fuzz..rmp") must not load from the same bytes, or a check that
// loads twice sees that resource appear and vanish with the bytes served.
// The resource opens its own file first; only that path is served again.
inline bool ServeInputAsOwnFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset,
                                uint32& iTotalSize, void* pOwner)
{
    Input* p = static_cast<Input*>(pOwner);
    const char* pPath = sPath.GetBuffer();
    const char* pSlash = pPath ? strrchr(pPath, '/') : nullptr;
    const char* pFileName = pSlash ? pSlash + 1 : pPath;
    if (!pFileName || strncmp(pFileName, "fuzz.", 5) != 0) return false;
    if (p->sServedPath.empty())
        p->sServedPath = pPath;
    else if (p->sServedPath != pPath)
        return false;
    return ServeInput(sPath, oBuffer, fProgress, iOffset, iTotalSize, pOwner);
}

// Loads the bytes, served as the file of a resource named "fuzz", into a new
// resource of the class; null when they do not load.
template <typename T>
T* LoadFrom(const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    Torvane::EngineCore::File::SetOpenCacheFileCallback(ServeInputAsOwnFile, &oInput);
    T* p = nullptr;
    Check(T::Create(&p));
    p->SetName(String("fuzz"));
    const bool bLoaded = p->Load();
    Torvane::EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    if (bLoaded) return p;
    p->Release();
    return nullptr;
}

// Opens the bytes as a file to read a record from; false when they cannot
// be opened.
inline bool OpenRecord(Torvane::EngineCore::File& oFile, const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    Torvane::EngineCore::File::SetOpenCacheFileCallback(ServeInput, &oInput);
    const bool bOpen = oFile.OpenForLoad("record", true);
    Torvane::EngineCore::File::SetOpenCacheFileCallback(nullptr, nullptr);
    return bOpen;
}

// The whole file at the path, which must open.
inline std::string ReadFile(const std::string& sPath)
{
    Torvane::EngineCore::File oFile;
    Check(oFile.OpenForLoad(sPath.c_str(), true));
    const Buffer& o = oFile.GetStream();
    const std::string s(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
    oFile.Close();
    return s;
}

// A string's bytes, as the loaders take them.
inline const uint8_t* Data(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Loads the bytes as LoadFrom does, saves what loaded to the file at the
// path, loads the saved bytes and saves again: both saves must agree. The
// first load, or null.
template <typename T>
T* LoadAndRoundTrip(const uint8_t* pData, uint32 iSize, const std::string& sSavedPath)
{
    T* p = LoadFrom<T>(pData, iSize);
    if (!p) return nullptr;
    Check(p->Save());
    const std::string sFirst = ReadFile(sSavedPath);
    T* pAgain = LoadFrom<T>(Data(sFirst), (uint32)sFirst.size());
    Check(pAgain != nullptr);
    Check(pAgain->Save());
    Check(ReadFile(sSavedPath) == sFirst);
    pAgain->Release();
    return p;
}

// The work folder of a target that saves files (ends with '/'), made on first
// use with the given folders under it; memory-backed when the system has
// /dev/shm, as every iteration writes.
inline const std::string& WorkFolder(const char* pTag, std::initializer_list<const char*> aFolders)
{
    static const std::string s = [&] {
        std::string sShm = std::string("/dev/shm/qel-fuzz-") + pTag + "-XXXXXX";
        std::string sTmp = std::string("/tmp/qel-fuzz-") + pTag + "-XXXXXX";
        const char* p = mkdtemp(&sShm[0]);
        if (!p) p = mkdtemp(&sTmp[0]);
        Check(p != nullptr);
        const std::string sPath = std::string(p) + "/";
        for (const char* pFolder : aFolders)
        {
            std::error_code oError;
            std::filesystem::create_directories(sPath + pFolder, oError);
            Check(!oError);
        }
        return sPath;
    }();
    return s;
}

// The bytes a record writer puts into a file, under the work folder given;
// the file is written when it closes.
template <typename T>
std::string SavedRecord(T& oRecord, const std::string& sWorkFolder)
{
    Torvane::EngineCore::File oFile;
    Check(oFile.OpenForSave((sWorkFolder + "record").c_str(), true));
    Check(oRecord.Save(oFile));
    const Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

} // namespace QelFuzz

//------------------------------------------------------------------------------
// Pack archive ("zpk", "zpe" when keyed): one file holding a game's resources
// under their paths, with a 25-byte header, a scrambled entry table guarded by
// a CRC-32, and zlib entries (NRV2B in the oldest versions).
//
// Mounting (LoadPakFile) reads and checks the table and extracts the native
// plug-ins the pack carries; reading (OpenFile, StaticOpenFile) finds an entry
// by the CRC-32 of its path. The builder (AddFile, BuildPakFile) writes packs.
// Every size, count and offset taken from a pack is checked against the file
// before it is used; a bad pack fails to mount with the cause in the log.
//
// Sections of the implementation: PakFile.cpp (mounting and reading),
// PakFileBuilder.cpp (building), PakFilePlugins.cpp (plug-in extraction).
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/StaticString.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdio>

namespace Torvane
{
namespace EngineCore
{

class PakFile : public ProgressData
{
public:
    struct PakFileEntry
    {
        String sPath;
        // Builder only: the disk file to pack.
        String sSourcePath;
        // Builder only: bytes given directly.
        Buffer oData;
        // From the data start.
        uint32 iOffset;
        uint32 iStoredSize;
        // After decompression.
        uint32 iSize;
        // CRC-32 of the stored bytes after unscrambling, before decompression.
        uint32 iCRC;
        // Builder only: CRC-32 of the bytes before compression.
        uint32 iSourceCRC;
        uint16 iFlags;
    };

    enum EntryFlag : uint16
    {
        // Builder: same bytes as an earlier entry, not written again.
        kFlagMerged = 1,
        kFlagStored = 2,
        // Set at mount time when no other entry has the same CRC at another offset.
        kFlagUniqueCRC = 4,
    };

    typedef IntegerHashTable<PakFileEntry> EntryTable;
    static const uint32 kPathCapacity = 1024;
    typedef StaticString<kPathCapacity> PathString;

    static const uint32 iHeaderSize = 25;
    static const uint32 kNameFieldLength = 8;
    // A version-5 stored entry is scrambled over this many first bytes only.
    static const uint32 kStoredScrambleLength = 4096;
    // Partial reads past the first chunk start at this offset or later.
    static const uint32 kPartialReadMinimumOffset = 4097;
    // Added (wrapping) to the table's CRC-32 in the check value of keyed packs.
    static const uint32 kKeyedPackConstant = 0x7A3E19C5u;
    // The key that scrambles plug-in signatures of unkeyed packs is the CRC-32
    // of the manifest's digest text ANDed with this mask.
    static const uint32 kSignatureKeyMask = 0x5FA3C96Eu;
    // Scrambles the builder's work files.
    static const uint32 kWorkFileKey = 0xB4E2716Du;
    // zlib's deflate cannot reach a ratio above 1,032 to 1 (and the NRV2B
    // packer stays far below it): an entry that claims more is corrupt.
    static const uint32 kMaximumCompressionRatio = 1032;

    PakFile();
    // Defined here: code built with type information (tests, tools) emits
    // the class's type data itself, as the engine is built without it.
    ~PakFile() override { Destroy(); }

    //--------------------------------------------------------------------------
    // Mounting
    //--------------------------------------------------------------------------
    // pGameName, when given, holds on entry a prefix whose length is cut from
    // the found game's path and on success the game's name. pPluginFolder,
    // when given, holds on entry the folder plug-ins are extracted under and
    // on success that folder + "Plugins/" (empty when the pack has none).
    bool LoadPakFile(const String& sPath, bool bKeyed, String* pGameName, String sGameExtension,
                     uint32 iBaseOffset, String* pPluginFolder);
    // The header and table checks of LoadPakFile on a file opened and closed
    // again; nothing stays mounted.
    static bool IsValid(const String& sPath, bool bKeyed, uint32 iBaseOffset);
    // Unmounts: the kernel's file manager forgets the pack, then the table is
    // emptied and the file closed.
    void Close();

    void SetUsePakSystem(bool bUse) { bUsePakSystem = bUse; }
    bool IsUsingPakSystem() const { return bUsePakSystem; }
    // When not empty, the file manager offers this pack only paths that hold
    // the mount name followed by "/", cut to what follows.
    void SetMountName(const String& sName) { sMountName = sName; }
    const String& GetMountName() const { return sMountName; }
    const String& GetPath() const { return sPath; }
    uint8 GetVersion() const { return iVersion; }
    bool CompareCRC(uint32 iValue) const { return iValue == iCheckValue; }

    //--------------------------------------------------------------------------
    // Reading. A path that holds the kernel's work path loses that many
    // leading characters; a path not found is tried again with "\" turned
    // into "/" and one trailing "/" removed. With the use flag off every
    // lookup fails.
    //--------------------------------------------------------------------------
    // Whole entry with offset and length 0 (or before version 5); otherwise
    // the stored bytes of a range as they lie in the pack. The size receives
    // the entry's size after decompression.
    bool OpenFile(const String& sPath, Buffer* pOutput, uint32& iSize, uint32 iOffset, uint32 iLength);
    // The file thread's variant: allocates nothing and logs nothing. Fails
    // when the work buffer's capacity is below the stored size, the output's
    // below the size, or the offset is not below the stored size.
    bool StaticOpenFile(const PathString& sPath, Buffer* pWork, Buffer* pOutput, uint32 iOffset,
                        uint32 iLength);
    bool GetLengthFile(const String& sPath, uint32& iStoredSize, uint32& iSize);
    // The file thread's forms: they allocate nothing and log nothing.
    bool GetLengthFile(const PathString& sPath, uint32& iStoredSize, uint32& iSize);
    // A streamed entry's stored bytes past its first chunk (version 5): from
    // the offset, at most the length and the output's free capacity,
    // appended to the output.
    bool StaticReadFilePart(const PathString& sPath, Buffer* pOutput, uint32 iOffset, uint32 iLength);
    // The entry's CRC when no other entry shares it at another offset, else 0.
    uint32 GetCRCFile(const String& sPath);
    PakFileEntry* GetPakFileEntry(uint32 iKey);
    // The entries in table order. Out of line: the table's virtual functions
    // are then only called from code built like the engine.
    uint32 GetEntryCount() const;
    const PakFileEntry& GetEntryAt(uint32 iIndex) const;

    // "\" becomes "/", then one trailing "/" is removed.
    static void ConvertToValidFileName(String& sName);

    //--------------------------------------------------------------------------
    // Building
    //--------------------------------------------------------------------------
    // Adds an entry unless its path is already there (true in both cases).
    bool AddFile(const String& sPath, const Buffer& oData, bool bStore);
    bool AddFile(const String& sPath, const String& sSourcePath, bool bStore);
    // Writes the pack as <output folder>/<path>[_<name>].zpk (zpe when keyed);
    // an empty output folder means the kernel's work path.
    bool BuildPakFile(const String& sName, String sOutputFolder, bool bKeyed, bool bScramble);
    uint32 GetBuiltEntryCount() const { return iBuildEntryCount; }
    uint32 GetBuiltSize() const { return iBuildWrittenSize; }
    const String& GetBuiltFilePath() const { return sBuiltFilePath; }

    // XORs the bytes with the key's four bytes in little-endian order,
    // starting at key byte phase mod 4: Buffer::ApplyKey with the pack's key,
    // several bytes per step.
    static void ApplyKey(uint8* pBytes, uint32 iCount, uint32 iKey, uint32 iPhase);

private:
    struct Header
    {
        uint8 iVersion;
        uint32 iCheckValue;
        uint32 iEntryCount;
        uint32 iTableEnd;
        uint32 iFileSize;
    };

    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    // Closes and frees the table.
    void Destroy();

    // Header and unscrambled table, checked; the cause of a failure is logged.
    static bool ReadHeaderAndTable(FILE* pFile, const char* pPath, bool bKeyed, uint32 iBaseOffset,
                                   Header& oHeader, Buffer& oTable);
    // Parses the record at the cursor and moves past it; false when it does
    // not fit in the table or its bytes lie past the end of the file.
    static bool ReadRecord(const Buffer& oTable, uint32& iCursor, uint64 iDataStart, uint32 iFileSize,
                           PakFileEntry& oEntry, const char* pPackPath);

    const PakFileEntry* FindEntry(const char* pPath, uint32 iLength) const;
    // Whether the entry's bytes lie in the pack as the file holds them, so
    // that a part of it can be read alone.
    static bool LiesAsStored(const PakFileEntry& oEntry);
    // The stored bytes of a range of an entry, under the read mutex.
    bool ReadStoredBytes(const PakFileEntry& oEntry, uint32 iFrom, uint32 iCount, uint8* pDestination);
    // Reads an entry for OpenFile (pWork null: allocates) and StaticOpenFile.
    bool ReadEntry(const PakFileEntry& oEntry, Buffer* pWork, Buffer* pOutput, uint32& iSize, uint32 iOffset,
                   uint32 iLength, bool bStatic);
    bool ReadPartial(const PakFileEntry& oEntry, Buffer* pWork, Buffer* pOutput, uint32 iOffset,
                     uint32 iLength, bool bStatic);
    uint32 GetEntryPhase(const PakFileEntry& oEntry) const;

    // Plug-in extraction (PakFilePlugins.cpp): step 7 of LoadPakFile.
    void ExtractPlugins(const Array<String>& aManifests, String& sFolder, bool bKeyed,
                        const String* pGameFile);
    bool ReadGameIdentifier(const String& sGameFile, uint32& iIdentifier);
    bool CheckPluginManifest(const String& sManifestPath, const Buffer& oManifest, bool bKeyed);
    void ExtractPluginFiles(const String& sPluginFolder, const String& sTarget);
    bool ReadEntryBytes(const PakFileEntry& oEntry, Buffer& oOutput);

    // Builder steps (PakFileBuilder.cpp).
    bool LoadEntrySource(const PakFileEntry& oEntry, Buffer& oBytes) const;
    bool FindMergeSource(uint32 iIndex, const Buffer& oBytes, uint32& iSourceIndex) const;
    bool WritePack(const String& sTarget, const Buffer& oHead, const String& sWorkFolder, bool bScramble);

    FILE* pFile;
    uint8 iVersion;
    String sBuildName;
    // Also the scrambling key of the table and the entries.
    uint32 iCheckValue;
    uint32 iBaseOffset;
    // Base offset + table end: entry offsets count from here.
    uint32 iDataStart;
    uint32 iFileSize;
    bool bUsePakSystem;
    // Held by address and touched only out of line: the table's template
    // code is then instantiated only where the engine's flags apply, and
    // code built with type information never mixes its copies in.
    EntryTable* pEntries;
    uint32 iBuildEntryCount;
    uint32 iBuildWrittenSize;
    String sPath;
    String sMountName;
    String sBuiltFilePath;
    // The main thread and the file thread share the one file handle: each
    // seek-and-read of entry bytes holds it.
    Thread::Mutex oReadMutex;
};

} // namespace EngineCore
} // namespace Torvane

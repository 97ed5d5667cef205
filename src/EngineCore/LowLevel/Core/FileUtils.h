//------------------------------------------------------------------------------
// The engine's thin layer over the file system: queries, file times, folder
// creation, listing, removal and copy, whole-file load and save, and the one
// place where files are replaced safely (temporary file, sync, rename).
//
// Every function is static and none goes through a shell. Paths are handed to
// the operating system as they are; nothing here adds the kernel's work path.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class Buffer;

class FileUtils
{
public:
    // Storage areas. On this platform every pool is the ordinary file system.
    enum Pool : uint32
    {
        kPoolFiles = 0,        // files written through the file stream
        kPoolEngine = 1,       // engine and cache files
        kPoolEnvironments = 2, // saved player environments
    };

    // Local time of a file. Month 0 to 11, day of the week 0 (Sunday) to 6,
    // milliseconds always 0.
    struct FileTime
    {
        uint16 iYear;
        uint16 iMonth;
        uint16 iDayOfWeek;
        uint16 iDay;
        uint16 iHour;
        uint16 iMinute;
        uint16 iSecond;
        uint16 iMillisecond;
    };

    // CreateDirectory builds each prefix of the path in a buffer of this size.
    static const uint32 kMaxPathLength = 1024;

    //--------------------------------------------------------------------------
    // Queries
    //--------------------------------------------------------------------------
    static bool FileExists(const String& sPath);
    static bool DirectoryExists(const String& sPath);
    static bool DirectoryExists(Pool ePool, const String& sPath);
    // Whether a save to the path can succeed: the folder takes a new file and
    // an existing file is writable. Unlike a test open for writing, this
    // leaves the current file untouched until the save replaces it.
    static bool FileWritable(Pool ePool, const String& sPath);
    static bool GetFileSize(const String& sPath, uint32& iSize);
    // Sum of the sizes of the files below the folder, at any depth. Links are
    // not followed, so a link back up the tree cannot make the walk endless.
    static bool GetDirectorySize(Pool ePool, const String& sPath, uint32& iSize);
    static bool GetFileLastWriteTime(const String& sPath, FileTime& oTime);
    static bool GetFileLastAccessTime(const String& sPath, FileTime& oTime);
    static bool GetFileCreationTime(const String& sPath, FileTime& oTime);
    static bool ComputeFileCrc32(const String& sPath, uint32& iCrc);

    //--------------------------------------------------------------------------
    // Changes
    //--------------------------------------------------------------------------
    // Creates the folder and each missing parent; true when it exists after.
    static bool CreateDirectory(const String& sPath);
    static bool CreateDirectory(Pool ePool, const String& sPath);
    // True when no file remains at the path (also when there was none).
    static bool DeleteFile(const String& sPath);
    static bool DeleteFile(Pool ePool, const String& sPath);
    // Removes an empty folder, or with bWithContent the folder and everything
    // below it; links inside are removed, never followed. True when it is gone.
    static bool DeleteDirectory(const String& sPath, bool bWithContent);
    static bool DeleteDirectory(Pool ePool, const String& sPath, bool bWithContent);
    // Copies a regular file; without bOverwrite an existing destination is
    // kept and the copy fails. The destination is replaced safely.
    static bool CopyFile(const String& sSource, const String& sDestination, bool bOverwrite = false);
    // Copies the files and folders below the source into the destination
    // folder (created when missing); links and special files are skipped.
    static bool CopyDirectoryContent(const String& sSource, const String& sDestination, bool bOverwrite);
    static bool LoadFileBuffer(Pool ePool, const String& sPath, Buffer& oBuffer);
    static bool SaveFileBuffer(Pool ePool, const String& sPath, const Buffer& oBuffer);

    // Replaces the file at the path with the bytes: they go to a new file in
    // the same folder, which is flushed and synced and then renamed over the
    // path. A failed or interrupted save leaves the previous file whole. Every
    // save of user data comes through here.
    static bool SaveFileSafely(const char* pPath, const void* pData, uint32 iSize);
    // Removes the temporary files that saves of the path cut short (the
    // process killed) left beside it: regular files named as the path
    // followed by ".tmp<process id>.<n>", of this process or of one that no
    // longer runs (a running one may be saving). The path itself and every
    // other name stay. The count removed.
    static uint32 RemoveLeftoverTemporaries(const char* pPath);

    // Whether a relative name stays inside the folder it is looked up in:
    // it is not absolute and has no ".." part ('/' and '\\' both separate).
    static bool StaysInsideItsFolder(const char* pName);

    //--------------------------------------------------------------------------
    // Listings: append to the array without clearing it; true when at least
    // one name was appended. Names come without their folder.
    //--------------------------------------------------------------------------
    // The pattern is a folder, '/', and a last part ending in '*' (every
    // entry) or in a three-character extension.
    static bool FindFiles(const String& sPattern, Array<String>& aNames);
    static bool FindDirectories(const String& sPath, Array<String>& aNames);
    // The managed save-data store of other platforms: nothing is listed here.
    static bool FindFilesInDirectory(Pool ePool, const String& sPath, Array<String>& aNames);

    //--------------------------------------------------------------------------
    // Names
    //--------------------------------------------------------------------------
    // Drops a leading "file://", then one trailing '/'.
    static void ConvertToValidFileName(String& sName);
    static void ConvertToValidDirectoryName(String& sName);
    // Letters a to z and A to Z, digits and '_' only (an empty name passes).
    static bool IsValidFileName(const String& sName);

    //--------------------------------------------------------------------------
    // File times
    //--------------------------------------------------------------------------
    // -1, 0 or 1; the day of the week is not compared.
    static int32 CompareFileTime(const FileTime& a, const FileTime& b);
    static int32 CompareFileTime(const FileTime& a, const FileTime& b, const FileTime& oTolerance);
    // a minus b in seconds, both taken as local times.
    static int32 DeltaFileTime(const FileTime& a, const FileTime& b);
    // Seconds from the time until now: positive for a time in the past.
    static int32 DeltaFileTimeFromNow(const FileTime& oTime);

    //--------------------------------------------------------------------------
    // Persistent pool: platforms with a managed save-data store. Here the
    // values are only kept and the answers are fixed.
    //--------------------------------------------------------------------------
    static bool SetPersistentPoolUserID(uint32 iID);
    static bool SetPersistentPoolNuiSkeletonTrackingID(uint32 iID);
    static bool SetPersistentPoolProductParentalLevel(uint8 iLevel);
    static bool SetPersistentPoolProductID(const String& sText);
    static bool SetPersistentPoolProductName(const String& sText);
    static bool SetPersistentPoolSavedataTitle(const String& sText);
    static bool SetPersistentPoolSavedataDetails(const String& sText);
    static bool HasPersistentPoolManager() { return false; }
    static bool StartPersistentPoolManager() { return false; }
    static bool IsPersistentPoolManagerRunning() { return bPersistentPoolManagerRunning; }
    static bool IsPersistentPoolBusy() { return bPersistentPoolBusy; }
    static void UpdatePersistentPoolManager() {}
    static void UpdatePersistentPool() {}
    static bool ClearPersistentPoolLastOperationResult();
    static uint32 GetPersistentPoolLastOperationResult() { return iPersistentPoolLastOperationResult; }
    static bool CheckPersistentPoolDevice() { return true; }
    static bool CheckPersistentPoolStorageSpace(const String&) { return true; }
    static bool CheckPersistentPoolStorageWriteAccess() { return true; }
    static bool CheckPersistentPoolFileExistence(const String&) { return true; }
    static bool CheckPersistentPoolFileValidity(const String&) { return true; }

    static uint32 iPersistentPoolUserID;
    static uint32 iPersistentPoolDeviceID;
    static uint32 iPersistentPoolNuiSkeletonTrackingID;
    static uint8 iPersistentPoolProductParentalLevel;
    static bool bPersistentPoolManagerRunning;
    static bool bPersistentPoolBusy;
    static uint32 iPersistentPoolLastOperationResult;
    static char aPersistentPoolProductID[16];
    static char aPersistentPoolProductName[128];
    static char aPersistentPoolSavedataTitle[128];
    static char aPersistentPoolSavedataDetails[1024];
};

} // namespace EngineCore
} // namespace Torvane

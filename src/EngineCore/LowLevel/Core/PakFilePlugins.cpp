//------------------------------------------------------------------------------
// Pack archive: extraction of the native plug-ins a pack carries.
//
// A plug-in is a folder under "Plugins" holding a "Manifest.xml". After the
// manifest's "</manifest>" and one byte may stand a signed block: a record
// count, then per record its kind, a count of path keys, the keys and a
// signature. An accepted plug-in's files leave the pack's table and are
// written under the plug-in folder; nothing is written outside it.
//------------------------------------------------------------------------------
#include "EngineCore/LowLevel/Core/CodeSigning.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/Sha1.h"

#include <cstring>

namespace Torvane
{
namespace EngineCore
{

namespace
{
const char* const kManifestEndMarker = "</manifest>";
const uint32 kManifestEndMarkerLength = 11;
// Signed-block records of this kind list the files their signature covers.
const uint32 kSignedFilesRecordKind = 12;
const uint32 kDefaultSignatureLength = 128;

// Platforms whose files a plug-in may carry under "Contents/<name>/"; only
// this platform's ("Palm") are written to disk.
const char* const aPlatformNames[] = {"Windows", "WinCE", "Mac",       "Linux",   "XB360", "Symbian",
                                      "iOS",     "Wii",   "Angstrom",  "Android", "PSP",   "Palm",
                                      "PS3",     "NaCl",  "Marmalade", "3DS",     "Bada",  "Brew"};
const char* const kThisPlatformName = "Palm";

uint32 ReadU32(const uint8* p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// Position of the bytes inside [iFrom, iTo) of the data, or -1.
int64 FindBytes(const uint8* pData, uint32 iFrom, uint32 iTo, const char* pWhat)
{
    const uint32 n = (uint32)strlen(pWhat);
    if (iTo < n) return -1;
    for (uint32 i = iFrom; i + n <= iTo; i++)
    {
        if (memcmp(pData + i, pWhat, n) == 0) return i;
    }
    return -1;
}

// The certificate element's content, spaces removed, in PEM form; empty when
// the manifest has none. bAttributes tells whether the opening element
// carries attributes (the signatures are then preceded by their length).
String FindCertificate(const uint8* pData, uint32 iTextEnd, bool& bAttributes)
{
    bAttributes = false;
    uint32 iSearch = 0;
    while (iSearch < iTextEnd)
    {
        const int64 iOpen = FindBytes(pData, iSearch, iTextEnd, "<certificate");
        if (iOpen < 0) return String();
        uint32 iAfter = (uint32)iOpen + 12;
        if (iAfter >= iTextEnd) return String();
        const char c = (char)pData[iAfter];
        if (c != '>' && c != ' ' && c != '\t' && c != '\r' && c != '\n')
        {
            iSearch = iAfter;
            continue;
        }
        if (c != '>')
        {
            const int64 iClose = FindBytes(pData, iAfter, iTextEnd, ">");
            if (iClose < 0) return String();
            iAfter = (uint32)iClose;
            bAttributes = true;
        }
        const uint32 iStart = iAfter + 1;
        const int64 iEnd = FindBytes(pData, iStart, iTextEnd, "</certificate>");
        if (iEnd < 0) return String();
        String sCertificate("-----BEGIN CERTIFICATE-----\n");
        for (uint32 i = iStart; i < (uint32)iEnd; i++)
        {
            if (pData[i] != ' ') sCertificate += (char)pData[i];
        }
        sCertificate += "\n-----END CERTIFICATE-----\n";
        return sCertificate;
    }
    return String();
}

// A pack path that stays inside the folder it is written under: relative,
// no ".." part, no byte that would cut the name short.
bool IsSafeRelativePath(const String& sPath)
{
    const char* p = sPath.GetBuffer();
    const uint32 n = sPath.GetCharCount();
    if (n == 0 || strlen(p) != n || p[0] == '/') return false;
    uint32 iPartStart = 0;
    for (uint32 i = 0; i <= n; i++)
    {
        if (i == n || p[i] == '/')
        {
            if (i - iPartStart == 2 && p[iPartStart] == '.' && p[iPartStart + 1] == '.') return false;
            iPartStart = i + 1;
        }
    }
    return true;
}

// Files for other platforms and static libraries stay out of the folder.
bool IsForThisPlatform(const String& sPath)
{
    if (sPath.EndsBy(".a")) return false;
    for (const char* pName : aPlatformNames)
    {
        if (strcmp(pName, kThisPlatformName) == 0) continue;
        String sPart("Contents/");
        sPart += pName;
        sPart += "/";
        if (sPath.Contains(sPart)) return false;
    }
    return true;
}
} // namespace

bool PakFile::ReadEntryBytes(const PakFileEntry& oEntry, Buffer& oOutput)
{
    uint32 iSize = 0;
    return ReadEntry(oEntry, nullptr, &oOutput, iSize, 0, 0, false);
}

bool PakFile::ReadGameIdentifier(const String& sGameFile, uint32& iIdentifier)
{
    Buffer oGame;
    uint32 iSize = 0;
    if (!OpenFile(sGameFile, &oGame, iSize, 0, 0)) return false;
    const uint8* p = oGame.GetData();
    const uint32 n = oGame.GetSize();
    if (n < 4) return false;
    const uint32 iMagicLength = ReadU32(p);
    if (iMagicLength < 1 || iMagicLength > 4 || 4 + iMagicLength + 1 + 4 > n) return false;
    char aMagic[5] = {0, 0, 0, 0, 0};
    memcpy(aMagic, p + 4, iMagicLength);
    if (strcmp(aMagic, "NcX") != 0 && strcmp(aMagic, "NcI") != 0 && strcmp(aMagic, "NcP") != 0) return false;
    if (p[4 + iMagicLength] <= 15) return false;
    iIdentifier = ReadU32(p + 5 + iMagicLength);
    return true;
}

bool PakFile::CheckPluginManifest(const String& sManifestPath, const Buffer& oManifest, bool bKeyed)
{
    (void)sManifestPath;
    const uint8* p = oManifest.GetData();
    const uint32 n = oManifest.GetSize();
    const int64 iMarker = n ? FindBytes(p, 0, n, kManifestEndMarker) : -1;
    if (iMarker <= 0)
    {
        Log::Warning(Log::kCategoryNone, "Plugin is invalid : cannot find manifest end marker");
        return false;
    }
    // The manifest text runs to the marker's end and one byte more.
    uint32 iTextEnd = (uint32)iMarker + kManifestEndMarkerLength + 1;
    if (iTextEnd > n) iTextEnd = n;
    const String sDigest = Sha1::Compute(iTextEnd, p);
    if (iTextEnd + 4 > n) return true;

    bool bAttributes = false;
    const String sCertificate = FindCertificate(p, (uint32)iMarker, bAttributes);

    uint32 iCursor = iTextEnd;
    const uint32 iRecordCount = ReadU32(p + iCursor);
    iCursor += 4;
    // A record that reaches past the end of the manifest ends the check: the
    // plug-in is accepted as far as it was read.
    for (uint32 iRecord = 0; iRecord < iRecordCount; iRecord++)
    {
        if ((uint64)iCursor + 8 > n) return true;
        const uint32 iKind = ReadU32(p + iCursor);
        const uint32 iKeyCount = ReadU32(p + iCursor + 4);
        iCursor += 8;
        if ((uint64)iCursor + (uint64)iKeyCount * 4 > n) return true;
        const uint32 iKeys = iCursor;
        iCursor += iKeyCount * 4;

        uint32 iSignatureStart, iSignatureLength;
        if (bAttributes)
        {
            if ((uint64)iCursor + 4 > n) return true;
            iSignatureLength = ReadU32(p + iCursor);
            iCursor += 4;
            if ((uint64)iCursor + iSignatureLength > n) return true;
        }
        else if (iRecord + 1 == iRecordCount)
            iSignatureLength = n - iCursor;
        else
        {
            if ((uint64)iCursor + kDefaultSignatureLength > n) return true;
            iSignatureLength = kDefaultSignatureLength;
        }
        iSignatureStart = iCursor;
        iCursor += iSignatureLength;

        if (iKind != kSignedFilesRecordKind || iKeyCount == 0) continue;
        for (uint32 i = 0; i < iKeyCount; i++)
        {
            if (!GetPakFileEntry(ReadU32(p + iKeys + 4 * i)))
            {
                Log::Warning(Log::kCategoryNone, "Failed to open plugin : a signed file is missing");
                return false;
            }
        }
        if (sCertificate.IsEmpty() || iSignatureLength == 0) continue;

        // Signed data: the manifest's digest text, then each listed file's.
        String sSigned = sDigest;
        for (uint32 i = 0; i < iKeyCount; i++)
        {
            const PakFileEntry* pEntry = GetPakFileEntry(ReadU32(p + iKeys + 4 * i));
            Buffer oFile;
            if (!pEntry || !ReadEntryBytes(*pEntry, oFile))
            {
                Log::Warning(Log::kCategoryNone, "Failed to open plugin : a signed file is missing");
                return false;
            }
            sSigned += Sha1::Compute(oFile.GetSize(), oFile.GetData());
        }
        Buffer oSignedData, oSignature;
        oSignedData.AddData(sSigned.GetCharCount(), sSigned.GetBuffer());
        oSignature.AddData(iSignatureLength, p + iSignatureStart);
        if (!bKeyed)
        {
            const uint32 iKey = Crc32::Compute(sDigest.GetBuffer()) & kSignatureKeyMask;
            const uint8 aKey[4] = {(uint8)iKey, (uint8)(iKey >> 8), (uint8)(iKey >> 16), (uint8)(iKey >> 24)};
            oSignature.ApplyKey(4, aKey, 5, oSignature.GetSize(), 0);
        }
        if (!CodeSigning::ValidateCertificate(sCertificate, true, true))
            Log::Warning(Log::kCategoryNone, "Failed to open plugin : cannot validate certificate.");
        else if (!CodeSigning::ValidateSignature(sCertificate, oSignature, oSignedData))
        {
            Log::Warning(Log::kCategoryNone, "Failed to open plugin : cannot validate signature.");
            return false;
        }
    }
    return true;
}

void PakFile::ExtractPluginFiles(const String& sPluginFolder, const String& sTarget)
{
    Array<uint32> aKeys;
    for (uint32 i = 0; i < pEntries->GetCount(); i++)
    {
        if (pEntries->GetAt(i).sPath.BeginsBy(sPluginFolder)) aKeys.Add(pEntries->GetKeyAt(i));
    }
    for (uint32 i = 0; i < aKeys.GetCount(); i++)
    {
        PakFileEntry* pEntry = pEntries->Get(aKeys[i]);
        if (!pEntry) continue;
        const String sEntryPath = pEntry->sPath;
        if (!IsSafeRelativePath(sEntryPath))
        {
            pEntries->Remove(aKeys[i]);
            Log::WarningF(Log::kCategoryNone,
                          "Native plugin : Refused to extract %s (outside the plug-in folder)",
                          sEntryPath.GetBuffer());
            continue;
        }
        Buffer oBytes;
        const bool bRead = ReadEntryBytes(*pEntry, oBytes);
        pEntries->Remove(aKeys[i]);
        if (!IsForThisPlatform(sEntryPath)) continue;

        const String sFile = sTarget + sEntryPath;
        const char* pFile = sFile.GetBuffer();
        const char* pSlash = strrchr(pFile, '/');
        bool bDone = bRead;
        if (bDone && pSlash && pSlash != pFile)
        {
            String sParent;
            sParent.AddData((uint32)(pSlash - pFile), pFile);
            bDone = FileUtils::CreateDirectory(sParent);
        }
        if (bDone) bDone = FileUtils::SaveFileSafely(pFile, oBytes.GetData(), oBytes.GetSize());
        if (bDone)
            Log::MessageF(Log::kCategoryNone, "Native plugin : Extract %s", pFile);
        else
            Log::WarningF(Log::kCategoryNone, "Native plugin : Failed to extract %s", pFile);
    }
}

void PakFile::ExtractPlugins(const Array<String>& aManifests, String& sFolder, bool bKeyed,
                             const String* pGameFile)
{
    // Reads go through the lookups, which answer only while the pack is in use.
    const bool bWasUsing = bUsePakSystem;
    bUsePakSystem = true;

    uint32 iIdentifier = 0;
    if (!bKeyed && pGameFile && ReadGameIdentifier(*pGameFile, iIdentifier) && iIdentifier != 0)
    {
        sFolder += String(iIdentifier, 16);
        sFolder += "/";
    }

    for (uint32 i = 0; i < aManifests.GetCount(); i++)
    {
        const String& sManifest = aManifests[i];
        // The plug-in's folder, with its closing "/" so that a sibling whose
        // name merely starts the same is not taken along. A manifest outside
        // any folder would claim every entry of the pack.
        const char* pText = sManifest.GetBuffer();
        const char* pSlash = strrchr(pText, '/');
        const uint32 iKey = Crc32::Compute(sManifest.GetCharCount(), pText);
        PakFileEntry* pEntry = pEntries->Get(iKey);
        Buffer oManifest;
        if (!pEntry || !ReadEntryBytes(*pEntry, oManifest))
        {
            Log::WarningF(Log::kCategoryNone, "Native plugin : failed to open %s", pText);
            continue;
        }
        if (!pSlash)
        {
            Log::WarningF(Log::kCategoryNone, "Native plugin : %s is not inside a plug-in folder", pText);
            continue;
        }
        if (!CheckPluginManifest(sManifest, oManifest, bKeyed)) continue;
        String sPluginFolder;
        sPluginFolder.AddData((uint32)(pSlash - pText) + 1, pText);
        ExtractPluginFiles(sPluginFolder, sFolder);
    }
    bUsePakSystem = bWasUsing;
}

} // namespace EngineCore
} // namespace Torvane

//------------------------------------------------------------------------------
// Player environment files: a player's script variables kept in a compressed
// ".qvs" file per environment under the saves folder, and player files saved
// beside them.
//
// File: form byte (2 binary, 1 XML), uint32 content size, the content as a
// zlib stream. Binary content: uint32 count, then per variable a command-
// buffer string name, a type byte and the value (float, command-buffer
// string or one byte; nothing for other types).
//
// Files are replaced through the safe save (temporary file, sync, rename),
// so a save cut short leaves the previous file whole (and its temporary file,
// which the next whole load removes). A partial save merges
// into the stored file; when that file exists but cannot be read, it is kept
// aside under a new name before the new file is written.
//------------------------------------------------------------------------------
#include "ClientCore/Engine/GameManager.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdio>
#include <cstring>

namespace Torvane
{
namespace ClientCore
{

using namespace EngineCore;

namespace
{

// A later variable of the same name replaces the earlier one.
bool SetVariable(GameManager::VariableTable& oTable, const String& sName, const AIVariable& v)
{
    // False comes only from a failed Add. Because a repeated name is overwritten in place, a table
    // can end up with fewer entries than the count its file declared.
    if (AIVariable* p = oTable.Get(sName))
    {
        *p = v;
        return true;
    }
    return oTable.Add(sName, v);
}

// zlib cannot expand data by more than about 1,032 to 1: a declared size
// beyond that cannot come from the compressed bytes that follow.
const uint64 kMaxInflateRatio = 1032;
// Covers very small streams, where a pure ratio would be too strict. Ten packed bytes, for
// example, admit a declared size of up to 10 * 1032 + 64 = 10,384 bytes.
const uint64 kInflateSlack = 64;
// Tries at a free name for a file kept aside.
const uint32 kMaxAsideAttempts = 1000;

// Glues the parts in order without adding separators of its own, so callers pass the slashes: "S",
// "/", "slot1", ".qvs" gives "S/slot1.qvs".
String Join(const String& a, const char* b, const String& c, const char* d)
{
    String s = a;
    s += b;
    s += c;
    s += d;
    return s;
}

// Reads into a table of its own and copies it to oOut only after the last variable, so a failure
// at any point leaves the caller's table as it was. The fields must be read in the order in which
// BuildPlayerEnvironmentContent writes them.
bool ReadBinaryContent(const CommandBuffer& oContent, GameManager::VariableTable& oOut)
{
    // Every read is bounded by iEnd and moves iOffset past what it took, so a length that runs
    // over the end fails instead of reading on.
    const uint32 iEnd = oContent.GetSize();
    uint32 iOffset = 0;
    uint32 iCount = 0;
    if (!oContent.ReadUIntAt(iOffset, iEnd, 4, iCount)) return false;
    // Each variable holds at least a name length and a type byte.
    if ((uint64)iCount * 5 > iEnd - iOffset) return false;
    // The test above refuses a count the data cannot hold before the loop starts: with 20 bytes
    // left, a count of 5 needs at least 25 and fails. The product is taken in 64 bits, as a large
    // count times 5 would wrap in 32 and could pass.
    GameManager::VariableTable oTable;
    for (uint32 i = 0; i < iCount; i++)
    {
        const char* pName = nullptr;
        uint32 iNameLength = 0, iType = 0;
        if (!oContent.ReadStringAt(iOffset, iEnd, pName, iNameLength)) return false;
        if (!oContent.ReadUIntAt(iOffset, iEnd, 1, iType)) return false;
        AIVariable v;
        switch (iType)
        {
        case AIVariable::kTypeNumber:
        {
            uint32 iBits = 0;
            if (!oContent.ReadUIntAt(iOffset, iEnd, 4, iBits)) return false;
            float f;
            // The four bytes are the float's bit pattern, not a number to convert: 0x3F800000
            // becomes 1.0. memcpy reinterprets them without breaking the aliasing rules.
            memcpy(&f, &iBits, 4);
            v.SetNumberValue(f);
            break;
        }
        case AIVariable::kTypeString:
        {
            const char* pText = nullptr;
            uint32 iLength = 0;
            if (!oContent.ReadStringAt(iOffset, iEnd, pText, iLength)) return false;
            v.SetType(AIVariable::kTypeString);
            v.SetStringValue(pText, iLength);
            break;
        }
        case AIVariable::kTypeBoolean:
        {
            uint32 b = 0;
            // Any non-zero byte reads as true, although the writer stores only 0 or 1.
            if (!oContent.ReadUIntAt(iOffset, iEnd, 1, b)) return false;
            v.SetBooleanValue(b != 0);
            break;
        }
        default:
            // Tables, objects and the rest carry no value here: nil.
            break;
        }
        // An empty name is accepted in the binary form. It is built from "" so that the result
        // does not depend on what pName holds for a zero length.
        const String sName(iNameLength ? pName : "");
        // Variables that carry no value are added too, so their names survive a load followed by a
        // save.
        if (!SetVariable(oTable, sName, v)) return false;
    }
    // Reached only when every declared variable was read. Bytes left over after the last one do
    // not make the read fail.
    oOut.RemoveAll();
    oOut.Copy(oTable);
    return true;
}

// The XML form: a "VE" (or "Environnement") element, the root or a child of
// it, whose children are the variables.
bool ReadXMLContent(const CommandBuffer& oContent, GameManager::VariableTable& oOut)
{
    // The parser takes a C string while the unpacked content is only bytes and a size, so the text
    // is first copied into a String.
    String sText;
    if (oContent.GetSize()) sText.AddData(oContent.GetSize(), reinterpret_cast<const char*>(oContent.GetData()));
    XMLObject oDocument;
    if (!oDocument.CreateFromString(sText.GetBuffer()) || oDocument.HasError()) return false;
    const XMLNode* pRoot = oDocument.RootElement();
    const XMLNode* pEnvironment = nullptr;
    // The root itself is tried before its children, and among the children "VE" wins over
    // "Environnement" when both exist. Only the first child of the chosen name is used.
    if (pRoot && (pRoot->GetName() == "VE" || pRoot->GetName() == "Environnement"))
        pEnvironment = pRoot;
    else if (pRoot)
    {
        pEnvironment = pRoot->FirstChildElement("VE");
        if (!pEnvironment) pEnvironment = pRoot->FirstChildElement("Environnement");
    }
    if (!pEnvironment) return false;
    GameManager::VariableTable oTable;
    for (uint32 i = 0; i < pEnvironment->GetChildCount(); i++)
    {
        AIVariable v;
        const String sName = ClientCore::MessageBuilder::XMLToAiVariableValue(&v, pEnvironment->GetChild(i));
        // Children that give no name or no value are passed over rather than failing the document.
        // This differs from the binary form, which keeps variables without a value.
        if (sName.IsEmpty() || v.GetType() == AIVariable::kTypeNil) continue;
        if (!SetVariable(oTable, sName, v)) return false;
    }
    oOut.RemoveAll();
    oOut.Copy(oTable);
    return true;
}

// The environment server's entry when it has an address; null when
// environments stay local.
ClientCore::ServerInfos* RemoteEnvironmentServer(ClientCore::NetworkManager* pNetwork)
{
    // The HTTP manager is part of the test, so a caller that gets a server back can use that
    // manager without checking it again.
    if (!pNetwork || !pNetwork->GetNetworkInfos() || !pNetwork->GetHTTPConnectionManager()) return nullptr;
    pNetwork->UpdateNetworkInfos();
    ClientCore::ServerInfos* p = pNetwork->GetNetworkInfos()->GetEnvironnmentServer();
    // sName is the address that requests are posted to, so an entry where it is empty counts as no
    // server and the callers fall back to local files.
    return p && !p->sName.IsEmpty() ? p : nullptr;
}

// Form values are URL-encoded: a value holding "&", "=" or "%" must reach
// the server as it is.
void AddFormValue(ClientCore::HTTPConnectionManager* pHTTP, const char* pName, const String& sValue)
{
    // Encodes a copy, since URLEncode works in place and the caller's value must stay as it is:
    // "a&b=1" is sent as "a%26b%3D1". The name is not encoded here, so names that come from
    // scripts must be encoded by the caller.
    String s = sValue;
    s.URLEncode();
    pHTTP->AddPostValue(String(pName), s, 0);
}

} // namespace

//------------------------------------------------------------------------------
// The network environment
//------------------------------------------------------------------------------
bool GameManager::GetEnvironnementConfig(const String& sURL)
{
    if (sURL.IsEmpty() || !pNetworkManager) return false;
    const int32 iFile = sURL.FindFirst("file:/");
    if (iFile >= 0)
    {
        // "file:///path" and "file:/path" both name "/path".
        String sPath = sURL.Mid((uint32)iFile + 5, sURL.GetCharCount() - (uint32)iFile - 5);
        while (sPath.BeginsBy(String("//"))) sPath = sPath.Mid(1, sPath.GetCharCount() - 1);
        // An empty file is treated like one that cannot be read, so the XML reader is not called
        // without data.
        Buffer oContent;
        if (!oContent.LoadFromFile(sPath.GetBuffer(), 0, 0) || !oContent.GetSize())
        {
            Log::WarningF(kLogCategoryEnvironment, "Network environment %s cannot be read", sPath.GetBuffer());
            return false;
        }
        return MessageBuilder::ProcessXML(oContent.GetData(), oContent.GetSize(), oContent.GetSize(), true,
                                          nullptr, nullptr, pNetworkManager) != 0;
    }
    ClientCore::HTTPConnectionManager* pHTTP = pNetworkManager->GetHTTPConnectionManager();
    if (!pHTTP) return false;
    pHTTP->SendGetMessage(pNetworkManager->BuildValidUrl(sURL, String()), String(), MessageBuilder::GetXMLCallback(),
                          nullptr, pNetworkManager, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // True says only that the request was handed over. The document is processed later by the XML
    // callback, which is given the network manager as its user data.
    return true;
}

//------------------------------------------------------------------------------
// The environment server
//------------------------------------------------------------------------------
bool GameManager::SendEnvironmentToServer(GamePlayer* pPlayer, const String& sEnvironment, const String* pPattern)
{
    ClientCore::ServerInfos* pServer = RemoteEnvironmentServer(pNetworkManager);
    ClientCore::HTTPConnectionManager* pHTTP = pNetworkManager->GetHTTPConnectionManager();
    if (!pServer) return false;
    // A reference to the player's own table, not a copy: the status changes at the end of the
    // method must land on the player's variables.
    VariableTable& oVariables = pPlayer->GetEnvironmentVariables();
    // Method 0 sends one XML document as the single value "stm"; method 1 sends one form value per
    // variable. Any other method fails before anything is queued.
    if (iEnvironmentMethod == 0)
    {
        Buffer oDocument;
        const bool bBuilt =
            pPattern ? MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(pPlayer, sEnvironment, *pPattern,
                                                                                  &oDocument)
                     : MessageBuilder::BuildGamePlayerEnvironmentSave_XML(pPlayer, sEnvironment, &oDocument);
        // Nothing has been added to the post buffer yet, so this return needs no clearing.
        if (!bBuilt)
        {
            Log::Warning(kLogCategoryEnvironment, "fail to build XML Player Environment");
            return false;
        }
        String sDocument;
        if (oDocument.GetSize())
            sDocument.AddData(oDocument.GetSize(), reinterpret_cast<const char*>(oDocument.GetData()));
        AddFormValue(pHTTP, "stm", sDocument);
    }
    else if (iEnvironmentMethod == 1)
    {
        AddFormValue(pHTTP, "SAVE_ENVNAME", sEnvironment);
        AddFormValue(pHTTP, "SAVE_PLAYER", String((int32)pPlayer->GetID()));
        for (uint32 i = 0; i < oVariables.GetCount(); i++)
        {
            const String& sName = oVariables.GetKeyAt(i);
            // Without a pattern every variable is considered; with one, only the names it matches
            // are. The loop that updates the statuses below uses the same test, and the two must
            // stay in step.
            if (pPattern && !GamePlayer::EnvironmentVariableMatches(sName, *pPattern)) continue;
            const AIVariable& v = oVariables.GetAt(i);
            // AddFormValue encodes values only, so the variable's name is encoded here. A name
            // holding "=" would otherwise split in the wrong place.
            String sName2 = sName;
            sName2.URLEncode();
            if (v.GetType() == AIVariable::kTypeNumber)
                AddFormValue(pHTTP, sName2.GetBuffer(), MessageBuilder::NumberToText(v.GetNumberValue()));
            else if (v.GetType() == AIVariable::kTypeString)
                AddFormValue(pHTTP, sName2.GetBuffer(), String(v.GetStringValue()));
            else if (v.GetType() == AIVariable::kTypeBoolean)
                AddFormValue(pHTTP, sName2.GetBuffer(), String(v.GetBooleanValue() ? "true" : "false"));
        }
    }
    else
        return false;
    // No callback is given, so the result tells whether the post was accepted, not what the server
    // made of it.
    const bool bSent = pHTTP->SendPostMessage(pServer->sName, pServer->sSession, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
    // The values went with this request only.
    pHTTP->ClearPostBuffer();
    // The clearing comes before this test on purpose: a post that failed must not leave its values
    // behind to be sent with the next one.
    if (!bSent) return false;
    // Statuses change only once the post was accepted. After a failure the variables keep the
    // status they had, so the game does not see them as saved.
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        if (!pPattern || GamePlayer::EnvironmentVariableMatches(oVariables.GetKeyAt(i), *pPattern))
            oVariables.GetAt(i).SetStatus(GamePlayer::kVariableDone);
    }
    return true;
}

// True means only that the question was posted. The player's variables are not touched here; the
// values arrive later through the XML callback.
bool GameManager::RequestEnvironmentFromServer(GamePlayer* pPlayer, const String& sEnvironment,
                                               const String* pVariable)
{
    ClientCore::ServerInfos* pServer = RemoteEnvironmentServer(pNetworkManager);
    if (!pServer) return false;
    ClientCore::HTTPConnectionManager* pHTTP = pNetworkManager->GetHTTPConnectionManager();
    // The field names differ from those of a save: "ENVNAME" and "PLAYER" here, "SAVE_ENVNAME" and
    // "SAVE_PLAYER" there. "VAR" is added only when a single variable is asked for, and its
    // absence asks for the whole environment.
    AddFormValue(pHTTP, "ENVNAME", sEnvironment);
    AddFormValue(pHTTP, "PLAYER", String((int32)pPlayer->GetID()));
    if (pVariable) AddFormValue(pHTTP, "VAR", *pVariable);
    const bool bSent = pHTTP->SendPostMessage(pServer->sName, pServer->sSession, MessageBuilder::GetXMLCallback(),
                                              nullptr, pNetworkManager, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
    // Cleared whether or not the post was accepted, so that these fields do not join a later
    // request.
    pHTTP->ClearPostBuffer();
    return bSent;
}

//------------------------------------------------------------------------------
// Content and file form
//------------------------------------------------------------------------------
bool GameManager::BuildPlayerEnvironmentContent(const VariableTable& oVariables, Buffer& oOut)
{
    // Everything is written to a local buffer first, and oOut is replaced only when every write
    // succeeded.
    CommandBuffer o;
    // The count is written even for an empty table, so the result is then four zero bytes and not
    // an empty buffer. Callers that want an empty environment to delete its file must empty the
    // buffer themselves.
    bool bOk = o.Write_uint32(oVariables.GetCount());
    for (uint32 i = 0; bOk && i < oVariables.GetCount(); i++)
    {
        const AIVariable& v = oVariables.GetAt(i);
        // The type byte goes before the value because ReadBinaryContent uses it to decide how many
        // bytes to take next.
        bOk = o.Write_string(oVariables.GetKeyAt(i).GetBuffer()) && o.Write_uint8(v.GetType());
        if (!bOk) break;
        switch (v.GetType())
        {
        case AIVariable::kTypeNumber:
            bOk = o.Write_float(v.GetNumberValue());
            break;
        case AIVariable::kTypeString:
            bOk = o.Write_string(v.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            bOk = o.Write_uint8(v.GetBooleanValue() ? 1 : 0);
            break;
        // The reader takes nothing for these types either, so the next name starts right after the
        // type byte. Giving a type a value here needs the matching case in ReadBinaryContent, or
        // every variable after it would be misread.
        default:
            break;
        }
    }
    if (!bOk) return false;
    oOut.Empty(false);
    return oOut.AddData(o.GetSize(), o.GetData());
}

bool GameManager::ReadPlayerEnvironmentFile(const uint8* pData, uint32 iSize, VariableTable& oOut)
{
    // Five bytes are the header alone; anything shorter has no content size to read.
    if (!pData || iSize < kFileHeaderSize) return false;
    const uint8 iForm = pData[0];
    // The size is stored lowest byte first and put together byte by byte, so the result does not
    // depend on the machine's byte order or on alignment: 2C 01 00 00 gives 300. It is the
    // unpacked size.
    const uint32 iContentSize =
        (uint32)pData[1] | ((uint32)pData[2] << 8) | ((uint32)pData[3] << 16) | ((uint32)pData[4] << 24);
    const uint32 iPacked = iSize - kFileHeaderSize;
    // Checked before the memory is reserved, so a damaged size field cannot ask for gigabytes on
    // behalf of a small file.
    if ((uint64)iContentSize > (uint64)iPacked * kMaxInflateRatio + kInflateSlack) return false;

    CommandBuffer oContent;
    // With a declared size of 0 nothing is unpacked and the empty content goes on to the reader.
    // The binary reader then fails, because it cannot find its four-byte count.
    if (iContentSize)
    {
        if (!oContent.Reserve(iContentSize)) return false;
        if (!Compressor::DecompressZLIBToSize(pData + kFileHeaderSize, iPacked, oContent.GetData(), iContentSize))
            return false;
        // The unpacked bytes were written straight into reserved memory, which the buffer does not
        // count by itself. Without this its size would not cover them, and the readers take their
        // bounds from that size.
        oContent.SetDataSize(iContentSize);
    }
    // Only the XML value is tested for, so every other form byte is read as binary and has to pass
    // that reader's checks.
    return iForm == kFormXML ? ReadXMLContent(oContent, oOut) : ReadBinaryContent(oContent, oOut);
}

//------------------------------------------------------------------------------
// Places
//------------------------------------------------------------------------------
String GameManager::GetEnvironmentFilePath(const String& sEnvironment) const
{
    // The name is not checked here. Callers test it with IsSafeSaveName before they touch the
    // file; some build the path earlier only because their warning prints it.
    return Join(sCurrentSavesFolder, "/", sEnvironment, ".qvs");
}

void GameManager::CreateSavesFolder()
{
    // The flag is set only when the folder could be created, so a failed attempt is repeated by
    // the next save or load, while a successful one costs nothing afterwards.
    if (bSavesFolderCreated || sCurrentSavesFolder.IsEmpty()) return;
    bSavesFolderCreated = FileUtils::CreateDirectory(sCurrentSavesFolder);
}

bool GameManager::IsSafeSaveName(const String& sName)
{
    if (sName.IsEmpty()) return false;
    const char* p = sName.GetBuffer();
    // A leading slash would make the name an absolute path. Backslashes are refused anywhere, as
    // Windows takes them for separators and the loop below splits at "/" only.
    if (p[0] == '/' || strchr(p, '\\')) return false;
    // No ".." part: a name from a script must not reach outside the saves
    // folder.
    for (const char* q = p; *q;)
    {
        // Whole parts are compared, not substrings: "a/../b" is refused at its second part, while
        // "a..b" is one part of four characters and passes. Subfolders such as "a/b" are allowed.
        const char* pEnd = strchr(q, '/');
        const size_t n = pEnd ? (size_t)(pEnd - q) : strlen(q);
        if (n == 2 && q[0] == '.' && q[1] == '.') return false;
        if (!pEnd) break;
        q = pEnd + 1;
    }
    return true;
}

void GameManager::KeepUnreadableFileAside(const String& sEnvironment)
{
    const String sPath = GetEnvironmentFilePath(sEnvironment);
    // Having no file is the normal case of a first save, and callers rely on this method doing
    // nothing then.
    if (!FileUtils::FileExists(sPath)) return;
    for (uint32 i = 1; i <= kMaxAsideAttempts; i++)
    {
        String sAside;
        sAside.Format("%s.unreadable-%u", sPath.GetBuffer(), i);
        // Files kept aside earlier are not overwritten: if "slot1.qvs.unreadable-1" exists, the
        // next one becomes "slot1.qvs.unreadable-2".
        if (FileUtils::FileExists(sAside)) continue;
        // The new name lies in the same folder, so this is a plain rename that does not copy the
        // data.
        if (rename(sPath.GetBuffer(), sAside.GetBuffer()) == 0)
        {
            Log::ErrorF(kLogCategoryEnvironment,
                        "Local player environment %s could not be read: kept aside as %s before saving.",
                        sPath.GetBuffer(), sAside.GetBuffer());
        }
        return;
    }
}

//------------------------------------------------------------------------------
// Writing and reading files
//------------------------------------------------------------------------------
bool GameManager::SavePreBuildPlayerEnvironmentToFile(const String& sEnvironment, const Buffer& oContent)
{
    const String sPath = GetEnvironmentFilePath(sEnvironment);
    if (!IsSafeSaveName(sEnvironment))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to write local player environment %s.",
                      sPath.GetBuffer());
        return false;
    }
    CreateSavesFolder();
    // Deleting instead of writing an empty file keeps "no file" as the sign of nothing stored;
    // LoadPlayerEnvironmentFromFile reports an empty file as corrupted. The result is that of the
    // deletion.
    if (oContent.GetSize() == 0) return FileUtils::DeleteFile(sPath);

    const uint32 iContentSize = oContent.GetSize();
    // Data that does not compress grows a little under zlib, so the room is larger than the
    // content: 1,000 bytes get 1,000 + 1 + 32 = 1,033. The sum is made in 64 bits so that it
    // cannot wrap for sizes near 4 GB.
    const uint64 iRoom = (uint64)iContentSize + iContentSize / 1000 + 32;
    Buffer oFile;
    // Goes into the compressor as the room available and comes back as the packed size. The cap at
    // 0xFFFFFFF0 leaves enough space below the 32-bit limit to add the five header bytes.
    uint32 iPacked = (uint32)(iRoom > 0xFFFFFFF0ull ? 0xFFFFFFF0ull : iRoom);
    if (iRoom > 0xFFFFFFF0ull || !oFile.Reserve(iPacked + kFileHeaderSize) ||
        !Compressor::CompressZLIB(oContent.GetData(), iContentSize, oFile.GetData() + kFileHeaderSize,
                                  iPacked))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to compress local player environment %s.",
                      sPath.GetBuffer());
        return false;
    }
    // The packed bytes already sit behind the space left for the header, which is filled in now
    // without moving them.
    uint8* p = oFile.GetData();
    p[0] = kFormBinary;
    p[1] = (uint8)iContentSize;
    p[2] = (uint8)(iContentSize >> 8);
    p[3] = (uint8)(iContentSize >> 16);
    p[4] = (uint8)(iContentSize >> 24);
    // iPacked holds the real packed size by now, so the unused part of the reserved room is not
    // written to the file.
    oFile.SetDataSize(iPacked + kFileHeaderSize);
    if (!FileUtils::SaveFileSafely(sPath.GetBuffer(), oFile.GetData(), oFile.GetSize()))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to write local player environment %s.",
                      sPath.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryEnvironment, "Wrote local player environment %s.", sPath.GetBuffer());
    return true;
}

bool GameManager::LoadPlayerEnvironmentFromFile(const String& sEnvironment)
{
    // Reset at the start of each call, before the name is checked, so that a refused name does not
    // report the result of an earlier load.
    bLastLoadUnreadable = false;
    const String sPath = GetEnvironmentFilePath(sEnvironment);
    if (!IsSafeSaveName(sEnvironment))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to load local player environment %s.",
                      sPath.GetBuffer());
        return false;
    }
    CreateSavesFolder();
    // In order of preference, and the first readable file wins. Saves go to the first place only,
    // so an environment found further down moves there with its next save and is read from there
    // afterwards. The last two are relative to the working directory.
    const String aPlaces[] = {
        sPath,
        Join(Kernel::GetInstance()->GetWorkPath(), "/.saves/", sGameIDText, "/") + sEnvironment + ".qvs",
        Join(String(".saves/"), "", sGameIDText, "/") + sEnvironment + ".qvs",
        Join(String(".save/"), "", sPackKey, "0/") + sEnvironment + ".qvs",
    };
    Buffer oFile;
    const String* pRead = nullptr;
    bool bFoundUnreadable = false;
    for (const String& s : aPlaces)
    {
        if (!FileUtils::FileExists(s)) continue;
        // An empty file is read (and found corrupted), not passed over.
        uint32 iFileSize = 1;
        // Drops what a failed read of the previous place may have left, so that two files cannot
        // mix. An empty file also relies on this: the buffer stays empty and the header check
        // refuses it.
        oFile.Empty(false);
        if ((FileUtils::GetFileSize(s, iFileSize) && iFileSize == 0) ||
            FileUtils::LoadFileBuffer(FileUtils::kPoolEnvironments, s, oFile))
        {
            pRead = &s;
            break;
        }
        // The search goes on, as a later place may still hold a readable file. The flag counts
        // only when none does.
        bFoundUnreadable = true;
    }
    if (!pRead)
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to load local player environment %s.",
                      sPath.GetBuffer());
        bLastLoadUnreadable = bFoundUnreadable;
        return false;
    }
    // On failure oLoadedTable keeps what it held before, possibly another environment, so callers
    // must go by the result and not by the table. A corrupted file ends the load; the remaining
    // places are not tried.
    if (!ReadPlayerEnvironmentFile(oFile.GetData(), oFile.GetSize(), oLoadedTable))
    {
        Log::WarningF(kLogCategoryEnvironment, "Corrupted local player environment %s.", pRead->GetBuffer());
        bLastLoadUnreadable = true;
        return false;
    }
    Log::MessageF(kLogCategoryEnvironment, "Loaded local player environment %s.", pRead->GetBuffer());
    return true;
}

void GameManager::KeepAsideIfLoadFailed(const String& sEnvironment)
{
    // GetGamePlayerEnvironment notes a name here when its file was found but could not be read.
    // The entry is removed before the move, so the file is set aside once and later saves replace
    // their own file normally.
    if (!aUnreadableEnvironments.Contains(sEnvironment)) return;
    aUnreadableEnvironments.Remove(sEnvironment);
    KeepUnreadableFileAside(sEnvironment);
}

//------------------------------------------------------------------------------
// The game's requests: to the environment server when the network
// environment names one, else to the local files.
//------------------------------------------------------------------------------
bool GameManager::SendGamePlayerEnvironment(GamePlayer* pPlayer, const String& sEnvironment)
{
    if (!pPlayer) return false;
    if (RemoteEnvironmentServer(pNetworkManager)) return SendEnvironmentToServer(pPlayer, sEnvironment, nullptr);
    Buffer oContent;
    // Built before the stored file is moved, so a failure here leaves that file in its place.
    if (!BuildPlayerEnvironmentContent(pPlayer->GetEnvironmentVariables(), oContent)) return false;
    // An environment of no variables is a count of zero: no file at all.
    if (pPlayer->GetEnvironmentVariables().GetCount() == 0) oContent.Empty(false);
    // Has to come before the save, which replaces or deletes whatever lies at that path.
    KeepAsideIfLoadFailed(sEnvironment);
    return SavePreBuildPlayerEnvironmentToFile(sEnvironment, oContent);
}

bool GameManager::SendGamePlayerEnvironmentVariable(GamePlayer* pPlayer, const String& sEnvironment,
                                                    const String& sVariable)
{
    if (!pPlayer) return false;
    if (RemoteEnvironmentServer(pNetworkManager)) return SendEnvironmentToServer(pPlayer, sEnvironment, &sVariable);
    VariableTable& oVariables = pPlayer->GetEnvironmentVariables();
    // sVariable is a pattern, so one call can mark and save several variables.
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        if (GamePlayer::EnvironmentVariableMatches(oVariables.GetKeyAt(i), sVariable))
            oVariables.GetAt(i).SetStatus(GamePlayer::kVariableSaving);
    }

    // oLoadedTable is shared by all loads and is left untouched by a failed one. Variables of
    // another environment must not be merged into this file.
    oLoadedTable.RemoveAll();
    const String sPath = GetEnvironmentFilePath(sEnvironment);
    if (!LoadPlayerEnvironmentFromFile(sEnvironment) && IsSafeSaveName(sEnvironment))
    {
        // Whatever the stored file holds must not be lost to a save of a
        // few variables.
        oLoadedTable.RemoveAll();
        KeepUnreadableFileAside(sEnvironment);
        // The unreadable file has been dealt with here. If the name stayed in the list, the next
        // whole save would move aside the good file written below.
        aUnreadableEnvironments.Remove(sEnvironment);
    }
    // Merges the matching variables over the stored ones. With a=1 and b=2 in the file, b=3 and
    // c=4 on the player and a pattern matching only "b", the file ends with a=1 and b=3.
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        const String& sName = oVariables.GetKeyAt(i);
        if (!GamePlayer::EnvironmentVariableMatches(sName, sVariable)) continue;
        AIVariable& v = oVariables.GetAt(i);
        v.SetStatus(GamePlayer::kVariableDone);
        if (AIVariable* p = oLoadedTable.Get(sName))
            *p = v;
        else if (!oLoadedTable.Add(sName, v))
            return false;
    }
    Buffer oContent;
    if (!BuildPlayerEnvironmentContent(oLoadedTable, oContent)) return false;
    // Happens when nothing was stored and no variable matches; the empty buffer makes the save
    // delete instead of write.
    if (oLoadedTable.GetCount() == 0) oContent.Empty(false);
    return SavePreBuildPlayerEnvironmentToFile(sEnvironment, oContent);
}

bool GameManager::GetGamePlayerEnvironment(GamePlayer* pPlayer, const String& sEnvironment)
{
    if (!pPlayer) return false;
    if (RemoteEnvironmentServer(pNetworkManager)) return RequestEnvironmentFromServer(pPlayer, sEnvironment, nullptr);
    // Cleared before the file is read, so nothing of the previous environment remains, even when
    // the load then fails. With an environment server the method has already returned, and the
    // variables stay until the answer comes.
    pPlayer->RemoveAllEnvironmentVariables();
    // The load below checks the name again, but the clean-up deletes files by this path and so
    // needs the check first.
    if (IsSafeSaveName(sEnvironment))
    {
        // Saves cut short (the program killed) leave their temporary files
        // beside the stored one; the game's load at start-up clears them.
        const String sPath = GetEnvironmentFilePath(sEnvironment);
        const uint32 iRemoved = FileUtils::RemoveLeftoverTemporaries(sPath.GetBuffer());
        if (iRemoved)
            Log::MessageF(kLogCategoryEnvironment, "Removed %u temporary files of interrupted saves of %s.", iRemoved,
                          sPath.GetBuffer());
    }
    const bool bRead = LoadPlayerEnvironmentFromFile(sEnvironment);
    if (!bRead && bLastLoadUnreadable)
    {
        // Not "nothing stored": the game must not take this for a first
        // start, and a later save keeps the stored file aside.
        Log::ErrorF(kLogCategoryEnvironment,
                    "Local player environment %s is stored but could not be read; it is kept as it is.",
                    GetEnvironmentFilePath(sEnvironment).GetBuffer());
        pPlayer->ReportEnvironmentUnreadable();
        aUnreadableEnvironments.AddIfNotPresent(sEnvironment);
    }
    if (bRead)
    {
        // A successful load lifts the mark of an earlier failure; otherwise the next save would
        // set a readable file aside.
        aUnreadableEnvironments.Remove(sEnvironment);
        pPlayer->SetEnvironmentName(sEnvironment);
        for (uint32 i = 0; i < oLoadedTable.GetCount(); i++)
        {
            if (AIVariable* p =
                    pPlayer->SetEnvironmentVariable(oLoadedTable.GetKeyAt(i), oLoadedTable.GetAt(i)))
                p->SetStatus(GamePlayer::kVariableDone);
        }
        // An empty environment still counts as loaded.
        if (oLoadedTable.GetCount() == 0) pPlayer->SetEnvironmentVariable("__Dummy__", AIVariable());
    }
    // Loading marks are kept on the game's default player, where GetGamePlayerEnvironmentVariable
    // puts them. Without a game or a default player, the player itself carries them.
    GamePlayer* pMarks = pGame && pGame->GetDefaultPlayer() ? pGame->GetDefaultPlayer() : pPlayer;
    VariableTable& oVariables = pPlayer->GetEnvironmentVariables();
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        const AIVariable* pMark = pMarks->GetEnvironmentVariable(oVariables.GetKeyAt(i));
        if (pMark && pMark->GetStatus() == GamePlayer::kVariableLoading)
            oVariables.GetAt(i).SetStatus(GamePlayer::kVariableNotFound);
    }
    return bRead;
}

bool GameManager::GetGamePlayerEnvironmentVariable(GamePlayer* pPlayer, const String& sEnvironment,
                                                   const String& sVariable)
{
    if (!pPlayer) return false;
    // The marks live on the game's default player.
    GamePlayer* pMarks = pGame && pGame->GetDefaultPlayer() ? pGame->GetDefaultPlayer() : pPlayer;
    VariableTable& oVariables = pPlayer->GetEnvironmentVariables();
    // Marked before the request starts, because a server's answer comes only after this method has
    // returned. Only variables the player already has can match here.
    for (uint32 i = 0; i < oVariables.GetCount(); i++)
    {
        const String& sName = oVariables.GetKeyAt(i);
        if (GamePlayer::EnvironmentVariableMatches(sName, sVariable))
            pMarks->SetEnvironmentVariableStatus(sName, GamePlayer::kVariableLoading);
    }
    // Returns with the marks still at loading, since nothing is known yet about the values.
    if (RemoteEnvironmentServer(pNetworkManager)) return RequestEnvironmentFromServer(pPlayer, sEnvironment, &sVariable);
    // The whole file is read even for one variable and filtered by the pattern below. Unlike
    // GetGamePlayerEnvironment, this leaves the player's other variables alone.
    const bool bRead = LoadPlayerEnvironmentFromFile(sEnvironment);
    if (bRead)
    {
        pPlayer->SetEnvironmentName(sEnvironment);
        for (uint32 i = 0; i < oLoadedTable.GetCount(); i++)
        {
            const String& sName = oLoadedTable.GetKeyAt(i);
            if (!GamePlayer::EnvironmentVariableMatches(sName, sVariable)) continue;
            if (AIVariable* p = pPlayer->SetEnvironmentVariable(sName, oLoadedTable.GetAt(i)))
                p->SetStatus(GamePlayer::kVariableDone);
        }
    }
    // A local read is complete at this point, so a matching mark that still says loading can no
    // longer be answered. This also runs after a failed load, so that no script waits for a value
    // that will not come.
    VariableTable& oMarks = pMarks->GetEnvironmentVariables();
    for (uint32 i = 0; i < oMarks.GetCount(); i++)
    {
        if (GamePlayer::EnvironmentVariableMatches(oMarks.GetKeyAt(i), sVariable) &&
            oMarks.GetAt(i).GetStatus() == GamePlayer::kVariableLoading)
            oMarks.GetAt(i).SetStatus(GamePlayer::kVariableNotFound);
    }
    return bRead;
}

bool GameManager::SaveGamePlayerFile(GamePlayer*, const String& sFile, const Buffer& oData)
{
    const String sPath = Join(sCurrentSavesFolder, "/", sFile, "");
    if (!IsSafeSaveName(sFile))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to write local GamePlayerFile %s.", sPath.GetBuffer());
        return false;
    }
    CreateSavesFolder();
    // The data is written as given, without the header and compression of environment files, and
    // sFile brings its own extension. Empty data is written as well; it does not delete the file.
    if (!FileUtils::SaveFileSafely(sPath.GetBuffer(), oData.GetData(), oData.GetSize()))
    {
        Log::WarningF(kLogCategoryEnvironment, "Failed to write local GamePlayerFile %s.", sPath.GetBuffer());
        return false;
    }
    Log::MessageF(kLogCategoryEnvironment, "Write local GamePlayerFile %s.", sPath.GetBuffer());
    return true;
}

//------------------------------------------------------------------------------
// The game's callbacks
//------------------------------------------------------------------------------
bool GameManager::GamePlayerEnvironmentSave(GamePlayer* pPlayer, const String& sEnvironment, void* pOwner)
{
    // The callbacks are static, so the manager arrives as pOwner. It must have been registered as
    // a GameManager pointer, since a cast from void* does not adjust for a base class. A null
    // owner makes the request fail.
    return pOwner && static_cast<GameManager*>(pOwner)->SendGamePlayerEnvironment(pPlayer, sEnvironment);
}

bool GameManager::GamePlayerEnvironmentLoad(GamePlayer* pPlayer, const String& sEnvironment, void* pOwner)
{
    return pOwner && static_cast<GameManager*>(pOwner)->GetGamePlayerEnvironment(pPlayer, sEnvironment);
}

bool GameManager::GamePlayerEnvironmentSaveVariable(GamePlayer* pPlayer, const String& sEnvironment,
                                                    const String& sVariable, void* pOwner)
{
    return pOwner && static_cast<GameManager*>(pOwner)->SendGamePlayerEnvironmentVariable(
                         pPlayer, sEnvironment, sVariable);
}

bool GameManager::GamePlayerEnvironmentLoadVariable(GamePlayer* pPlayer, const String& sEnvironment,
                                                    const String& sVariable, void* pOwner)
{
    return pOwner && static_cast<GameManager*>(pOwner)->GetGamePlayerEnvironmentVariable(
                         pPlayer, sEnvironment, sVariable);
}

bool GameManager::GamePlayerFileSave(GamePlayer* pPlayer, const String& sFile, const Buffer& oData,
                                     void* pOwner)
{
    // The player is passed on, but SaveGamePlayerFile does not use it: files of all players share
    // one folder, and the same name replaces the earlier file.
    return pOwner && static_cast<GameManager*>(pOwner)->SaveGamePlayerFile(pPlayer, sFile, oData);
}

} // namespace ClientCore
} // namespace Torvane

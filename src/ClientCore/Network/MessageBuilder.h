//------------------------------------------------------------------------------
// The network layer's texts: the bytes of the HTTP/1.0 requests the HTTP
// client sends and the fields it reads from a reply header; the network
// environment document; and a player's environment as a "VE" document.
//
// Sections, and the file that holds each:
//   HTTP requests, reply headers, chunked bodies    MessageBuilderHTTP.cpp
//   network environment document                   MessageBuilderNetwork.cpp
//   player environment document                    MessageBuilderEnvironment.cpp
//
// Every value that goes into a header line loses its CR and LF bytes (a
// value must not start a header of its own); every text that goes into a
// document is escaped for XML and read back unescaped.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{
class AIVariable;
class Game;
class GamePlayer;
class XMLNode;
} // namespace EngineCore

namespace EngineCore
{
class CommandBuffer;
}

namespace ClientCore
{

class NetworkManager;

class MessageBuilder
{
public:
    typedef EngineCore::uint8 uint8;
    typedef EngineCore::uint32 uint32;
    typedef EngineCore::String String;
    typedef EngineCore::Buffer Buffer;

    // The HTTP client's process callback, as the requests call it.
    typedef uint32 (*ProcessCallback)(const uint8* pData, uint32 iSize, uint32 iTotal, bool bComplete,
                                      const char* pHeader, void* pUserData1, void* pUserData2);

    enum HTTPField : uint32
    {
        // bool: the status line carries a code the client takes.
        kFieldStatusAccepted = 1,
        // String, appended to: "name=value; " for each Set-Cookie field.
        kFieldCookies = 2,
        // uint32.
        kFieldContentLength = 4,
        // String.
        kFieldLastModified = 16,
        kFieldETag = 32,
        // bool: the body comes in chunks.
        kFieldChunked = 64,
    };

    enum ChunkedResult : uint32
    {
        kChunkedComplete = 0,
        kChunkedIncomplete = 1,
        kChunkedMalformed = 2,
    };

    // The multipart upload's boundary word and form field.
    static constexpr const char* kFileBoundary = "BraskFile";
    static constexpr const char* kFileField = "QFile";
    static constexpr const char* kUserAgent = "Velkor WebPlayer";
    // Table nesting read from a document; deeper tables are left nil.
    static constexpr uint32 kMaxTableDepth = 32;

    //--------------------------------------------------------------------------
    // HTTP requests (MessageBuilderHTTP.cpp). The URL given to the prepare
    // operations is not used; bBareLF ends the prepared lines with "\n"
    // instead of "\r\n".
    //--------------------------------------------------------------------------
    static void PrepareHTTPHeader_Get(const String& sURL, const String& sCookie, const String& sReferer,
                                      bool bBareLF, String* pOutLines);
    // A body that begins with lines of fields ("Name: value", the name a
    // token) and an empty line sends those lines as header lines; form
    // values ("name=...") never do. A body holding "<soap" goes as XML.
    static void PrepareHTTPHeader_Post(const String& sURL, const String& sCookie, const String& sReferer,
                                       const Buffer& oBody, bool bBareLF, String* pOutLines,
                                       Buffer* pOutBody);
    static void PrepareHTTPHeader_FilePost(const String& sURL, const String& sCookie, const String& sReferer,
                                           const Buffer& oData, const String& sFileName, bool bBareLF,
                                           String* pOutLines, Buffer* pOutBody);
    // Append the request bytes; false without an out buffer.
    static bool BuildHTTPMessage_Get(const String& sURL, const String& sHost, const String& sLines,
                                     Buffer* pOut);
    static bool BuildHTTPMessage_Post(const String& sURL, const String& sHost, const String& sLines,
                                      const Buffer& oBody, Buffer* pOut);
    // The request line's target: the URL's path and query (URLParts), or the
    // whole URL when nothing follows its host.
    static String GetRequestTarget(const String& sURL);

    //--------------------------------------------------------------------------
    // Replies (MessageBuilderHTTP.cpp). The status is read from the status
    // line only; field names are matched whole and without regard to case.
    //--------------------------------------------------------------------------
    static bool ParseHTTPMessage(const String& sHeader, HTTPField eField, bool* pOut);
    static bool ParseHTTPMessage(const String& sHeader, HTTPField eField, uint32* pOut);
    static bool ParseHTTPMessage(const String& sHeader, HTTPField eField, String* pOut);
    // The header ends after the first "\r\n\r\n", else the first "\n\n";
    // false, with nothing changed, without either.
    static bool SplitHTTPMessage(const Buffer& oReceived, String* pOutHeader, Buffer* pOutBody);
    // The status code of the header's status line; 0 when it has none.
    static uint32 GetHTTPStatusCode(const String& sHeader);
    // The value of the first field of that name after the status line,
    // trimmed of spaces, double quotes and semicolons; false without one.
    static bool GetHTTPField(const String& sHeader, const char* pName, String* pOut);
    // Decodes a chunked body received so far into pOut (emptied first).
    // Complete once the last chunk and its trailer are there.
    static ChunkedResult DecodeChunkedBody(const uint8* pData, uint32 iSize, Buffer* pOut);

    // A chunked body decoded as it arrives, piece by piece: each byte is
    // looked at once, whatever the pieces, and only the data is kept.
    class ChunkedDecoder
    {
    public:
        void Reset() { *this = ChunkedDecoder(); }
        // Appends the data the bytes hold to pOut. Incomplete until the last
        // chunk and its trailer are in; bytes after that are ignored.
        ChunkedResult Feed(const uint8* pData, uint32 iSize, Buffer* pOut);
        bool IsComplete() const { return eState == kDone; }

    private:
        enum State : uint8
        {
            kSizeDigits,
            kSizeLine,
            kData,
            kDataEnd,
            kDataLF,
            kTrailer,
            kDone,
            kMalformed,
        };
        State eState = kSizeDigits;
        uint32 iDigits = 0;
        EngineCore::uint64 iLeft = 0;
        uint32 iLineLength = 0;
        bool bLineIsCR = false;
    };

    // Room for n more bytes, growing by doubling: a buffer grows to the exact
    // size asked for, which would copy a long body over and over. False when
    // the size would pass 4 GB or memory runs out.
    static bool MakeRoom(Buffer& o, uint32 n);

    // Replaces the "Cookie" lines of prepared header lines by one with the
    // cookie (none when it is empty).
    static void SetCookieLine(String* pLines, const String& sCookie, bool bBareLF);

    //--------------------------------------------------------------------------
    // Network environment document (MessageBuilderNetwork.cpp)
    //--------------------------------------------------------------------------
    // The process callback of environment requests; the second user value is
    // the NetworkManager.
    static uint32 ProcessXML(const uint8* pData, uint32 iSize, uint32 iTotal, bool bComplete,
                             const char* pHeader, void* pUserData1, void* pUserData2);
    // ProcessXML on a text held in memory; true when it did not answer 0.
    static bool RunXML(const String& sText, NetworkManager* pNetworkManager);
    static ProcessCallback GetXMLCallback() { return &ProcessXML; }

    //--------------------------------------------------------------------------
    // Player environment document (MessageBuilderEnvironment.cpp).
    // Main thread only.
    //--------------------------------------------------------------------------
    static void AiVariableValueToXML(const EngineCore::AIVariable* pVariable, const String& sName,
                                     Buffer* pOut);
    static bool BuildGamePlayerEnvironmentSave_XML(const EngineCore::GamePlayer* pPlayer,
                                                   const String& sEnvironment, Buffer* pOut);
    // Only the variables whose name matches: a pattern with "*" by
    // String::Match, otherwise the exact name.
    static bool BuildGamePlayerEnvironmentVariableSave_XML(const EngineCore::GamePlayer* pPlayer,
                                                           const String& sEnvironment, const String& sPattern,
                                                           Buffer* pOut);
    // Reads one "V" (or "Var") element into the variable and answers its
    // name; the variable is left unchanged for anything else.
    static String XMLToAiVariableValue(EngineCore::AIVariable* pVariable, const EngineCore::XMLNode* pElement);
    // Applies a "VE" element to the game's player of its user id.
    static bool GamePlayerEnvironmentLoad(const EngineCore::XMLNode* pElement, EngineCore::Game* pGame);
    //--------------------------------------------------------------------------
    // Session protocol (MessageBuilderQBIN.cpp)
    //--------------------------------------------------------------------------
    // The command codes of system records.
    enum ServerCommandCode : uint32
    {
        kServerUserJoined = 1,
        kServerUserLeft = 2,
        kServerConnect = 4,
        kServerUserScene = 16,
        kServerUserNoScene = 32,
        kServerSoundDiffusionList = 64,
        kServerKeepAlive = 256,
        kServerKeepAliveAnswer = 512,
        kServerRefused = 1024,
        kServerCreateConnection = 4096,
        kServerCreateUser = 0x4000,
    };
    // Little-endian appends.
    static bool Buffer_Write_uint8(Buffer* pBuffer, uint32 iValue);
    static bool Buffer_Write_uint32(Buffer* pBuffer, uint32 iValue);
    // The u32 at the read position, which moves by 4.
    static uint32 CommandBuffer_Read_uint32(EngineCore::CommandBuffer* pBuffer);
    // A message-queue record to one user (kind 17) or a scene broadcast
    // (kind 34) at the read position, which stays where it is.
    static bool IsDistantAIMetaMessage(EngineCore::CommandBuffer* pBuffer, uint32& iOutUserID,
                                       uint32& iOutSceneID);
    // A kind-17 record's model and handler joined; the position after the
    // handler, 0 for other kinds or a record that does not hold them.
    static uint32 GetEventName(EngineCore::CommandBuffer* pBuffer, String& sOutName, uint8& iOutByte);
    // The source's bytes from its read position.
    static bool GetBINCommand(EngineCore::CommandBuffer* pSource, EngineCore::CommandBuffer* pDestination);

    // A number as the documents write it: six decimals when they give back
    // the same 32-bit float, else nine significant digits; "C" locale.
    static String NumberToText(float f);

private:
    static void WriteVariable(const EngineCore::AIVariable* pVariable, const String& sName, Buffer* pOut,
                              uint32 iDepth);
    static String ReadVariable(EngineCore::AIVariable* pVariable, const EngineCore::XMLNode* pElement,
                               uint32 iDepth);
    static bool BuildEnvironment(const EngineCore::GamePlayer* pPlayer, const String& sEnvironment,
                                 const String* pPattern, Buffer* pOut);
};

} // namespace ClientCore
} // namespace Torvane

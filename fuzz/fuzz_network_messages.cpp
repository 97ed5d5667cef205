// Reads arbitrary bytes as an HTTP reply (header fields, status, a chunked
// body) and as a network environment document with its player environment
// elements.
//
// Checks: a variable read from a document writes again to an element that
// reads back to the same type and value.
#include "ClientCore/Engine/GameManager.h"
#include "ClientCore/Network/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

using QelFuzz::Check;
using Torvane::ClientCore::GameManager;
using Torvane::ClientCore::MessageBuilder;
using Torvane::ClientCore::NetworkManager;
using namespace Torvane::EngineCore;

namespace
{

void ReadReply(const uint8_t* pData, uint32 iSize)
{
    Buffer oReceived;
    if (iSize) oReceived.AddData(iSize, pData);
    String sHeader;
    Buffer oBody;
    if (MessageBuilder::SplitHTTPMessage(oReceived, &sHeader, &oBody))
    {
        bool b = false;
        uint32 iLength = 0;
        String s;
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldStatusAccepted, &b);
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldChunked, &b);
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldContentLength, &iLength);
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldCookies, &s);
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldLastModified, &s);
        MessageBuilder::ParseHTTPMessage(sHeader, MessageBuilder::kFieldETag, &s);
        MessageBuilder::GetHTTPStatusCode(sHeader);
        Buffer oDecoded;
        const MessageBuilder::ChunkedResult e =
            MessageBuilder::DecodeChunkedBody(oBody.GetData(), oBody.GetSize(), &oDecoded);
        Check(oDecoded.GetSize() <= oBody.GetSize());
        (void)e;
    }
    Buffer oDecoded;
    MessageBuilder::DecodeChunkedBody(pData, iSize, &oDecoded);
    Check(oDecoded.GetSize() <= iSize);
}

bool SameValue(const AIVariable& a, const AIVariable& b)
{
    if (a.GetType() != b.GetType()) return false;
    const float fa = a.GetNumberValue(), fb = b.GetNumberValue();
    // NaN prints as "nan", which reads back as a NaN of some payload.
    if (fa == fa && memcmp(&fa, &fb, 4) != 0) return false;
    return strcmp(a.GetStringValue(), b.GetStringValue()) == 0 && a.GetBooleanValue() == b.GetBooleanValue();
}

void CheckVariables(const XMLNode* pNode, uint32 iDepth)
{
    if (!pNode || iDepth > 8) return;
    for (uint32 i = 0; i < pNode->GetChildCount(); i++)
    {
        const XMLNode* pChild = pNode->GetChild(i);
        AIVariable v;
        const String sName = MessageBuilder::XMLToAiVariableValue(&v, pChild);
        if (v.GetType() != AIVariable::kTypeNil)
        {
            Buffer oOut;
            MessageBuilder::AiVariableValueToXML(&v, sName, &oOut);
            String sText;
            sText.AddData(oOut.GetSize(), reinterpret_cast<const char*>(oOut.GetData()));
            XMLObject oAgain;
            Check(oAgain.CreateFromString(sText.GetBuffer()) && !oAgain.HasError());
            AIVariable w;
            const String sNameAgain = MessageBuilder::XMLToAiVariableValue(&w, oAgain.RootElement());
            // Text values lose what XML cannot carry (a CR, leading spaces
            // the parser trims), so only kinds without text are compared
            // fully.
            Check(w.GetType() == v.GetType());
            if (v.GetType() != AIVariable::kTypeString) Check(SameValue(v, w));
            (void)sNameAgain;
        }
        CheckVariables(pChild, iDepth + 1);
    }
}

void ReadDocument(const uint8_t* pData, uint32 iSize)
{
    static GameManager* pGameManager = new GameManager;
    static NetworkManager* pNetwork = []
    {
        NetworkManager* p = new NetworkManager;
        p->Init(nullptr, pGameManager);
        return p;
    }();
    pNetwork->Reset(true);
    pNetwork->GetNetworkInfos()->iStatus = 1;
    MessageBuilder::ProcessXML(pData, iSize, iSize, true, nullptr, nullptr, pNetwork);
    if (!pGameManager->IsEmpty()) CheckVariables(pGameManager->RootElement(), 0);
    pGameManager->Empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    ReadReply(pData, (uint32)iSize);
    ReadDocument(pData, (uint32)iSize);
    return 0;
}

// Runs arbitrary sequences of the xml package's bindings, called as compiled
// models call them, on documents parsed from arbitrary text: walks, edits,
// removals, re-parses, copies and emptying, with every handle made kept and
// handed back at random afterwards, also once its node is gone. Any use of a
// freed node or attribute shows under AddressSanitizer.
//
// Input: the document's text up to the first zero byte, then operations of
// three bytes each (the operation, then two choices of handles or indices).
// Every 32 operations the outermost call ends and a new one begins.
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/QelXAIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "FuzzSupport.h"
#include "KernelFuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelFuzz::Check;
using Value = QelX::AIVariable;

namespace
{

Game* pGame = nullptr;

bool Start()
{
    if (!QelFuzz::StartQuietPlayer("/tmp/")) return false;
    Kernel* pKernel = Kernel::GetInstance();
    GFXDevice* pDevice = pKernel->GetGFXDevice();
    pDevice->bInitialized = true;
    pDevice->bSuspend = true;
    pDevice->bFixedFunction = true;
    pKernel->GetMainRenderer();
    if (!QEL_ALLOC(pGame, true, 0) || !pGame) return false;
    pKernel->SetCurrentGame(pGame);
    return true;
}

Value Text(const char* p)
{
    Value v;
    v.SetStringValue(p);
    return v;
}

Value Number(float f)
{
    return Value(f);
}

// The values a script keeps during a call: documents, elements, attributes.
struct Kept
{
    std::vector<Value> aValues;
    Value Pick(uint8_t i) const { return aValues.empty() ? Value() : aValues[i % aValues.size()]; }
    void Add(const Value& v)
    {
        if (!v.IsHandle()) return;
        if (aValues.size() < 64)
            aValues.push_back(v);
        else
            aValues[v.iHandle % 64] = v;
    }
};

int Call(int (*pBinding)(int, const Value*, Value*), std::initializer_list<Value> aIn,
         Value* pOut, int iResults)
{
    for (int i = 0; i < iResults; i++) pOut[i].SetNumberValue(-12345.0f);
    const int n = pBinding((int)aIn.size(), aIn.begin(), pOut);
    Check(n == iResults);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    if (!bStarted || iSize > 65536) return 0;
    const uint8_t* pZero = static_cast<const uint8_t*>(memchr(pData, 0, iSize));
    const std::string sText(reinterpret_cast<const char*>(pData), pZero ? (size_t)(pZero - pData) : iSize);
    const uint8_t* pOps = pZero ? pZero + 1 : pData + iSize;
    const size_t iOps = (size_t)(pData + iSize - pOps) / 3;

    AIStack* pStack = pGame->GetAIStack();
    // Two documents that outlive the calls, as a model's XML variables do.
    Torvane::EngineCore::AIVariable aDocuments[2];
    aDocuments[0].SetType(Torvane::EngineCore::AIVariable::kTypeXML);
    aDocuments[1].SetType(Torvane::EngineCore::AIVariable::kTypeXML);
    aDocuments[0].GetXMLObjectValue()->CreateFromString(sText.c_str());

    Kept oKept;
    Value aOut[2];
    const int64_t iStartSize = Memory::GetAllocSize();
    for (size_t iOp = 0; iOp <= iOps; iOp++)
    {
        if (iOp % 32 == 0)
        {
            // A new outermost call: the documents' handles are made again.
            pStack->Reset();
            oKept.aValues.clear();
            for (Torvane::EngineCore::AIVariable& d : aDocuments)
            {
                Value h;
                h.SetHandleValue(pStack->CreateTemporaryHandle(AIStack::kHandleXMLObject, d.GetXMLObjectValue(), false));
                oKept.Add(h);
            }
            Call(QelX_AIScriptAPI_xml_newInstance, {}, aOut, 1);
            oKept.Add(aOut[0]);
        }
        if (iOp == iOps) break;
        // Elements copied into themselves double their tree each time: a
        // sequence that grows the documents past a few megabytes has shown
        // what it can.
        if (Memory::GetAllocSize() > iStartSize + (16 << 20)) break;
        const uint8_t* p = pOps + 3 * iOp;
        const Value a = oKept.Pick(p[1]), b = oKept.Pick(p[2]);
        const Value i = Number((float)(p[2] % 8) - 1.0f);
        switch (p[0] % 28)
        {
        case 0: Call(QelX_AIScriptAPI_xml_getRootElement, {a}, aOut, 1); break;
        case 1: Call(QelX_AIScriptAPI_xml_getElementChildAt, {a, i}, aOut, 1); break;
        case 2: Call(QelX_AIScriptAPI_xml_getElementFirstChild, {a}, aOut, 1); break;
        case 3: Call(QelX_AIScriptAPI_xml_getElementNextSibling, {a}, aOut, 1); break;
        case 4: Call(QelX_AIScriptAPI_xml_getElementParent, {a}, aOut, 1); break;
        case 5: Call(QelX_AIScriptAPI_xml_appendElementChild, {a, Text("n"), p[2] & 1 ? Text("v") : Value()}, aOut, 1); break;
        case 6: Call(QelX_AIScriptAPI_xml_insertElementChildAt, {a, i, Text("m"), Value()}, aOut, 1); break;
        case 7: Call(QelX_AIScriptAPI_xml_appendElementChildElement, {a, b}, aOut, 1); break;
        case 8: Call(QelX_AIScriptAPI_xml_insertElementChildElementAt, {a, i, b}, aOut, 1); break;
        case 9: Call(QelX_AIScriptAPI_xml_removeElementChild, {a, b}, aOut, 0); break;
        case 10: Call(QelX_AIScriptAPI_xml_removeElementChildAt, {a, i}, aOut, 0); break;
        case 11: Call(QelX_AIScriptAPI_xml_appendElementAttribute, {a, Text("k"), Text("v")}, aOut, 1); break;
        case 12: Call(QelX_AIScriptAPI_xml_getElementAttributeAt, {a, i}, aOut, 1); break;
        case 13: Call(QelX_AIScriptAPI_xml_removeElementAttribute, {a, b}, aOut, 0); break;
        case 14: Call(QelX_AIScriptAPI_xml_removeElementAttributeAt, {a, i}, aOut, 0); break;
        case 15: Call(QelX_AIScriptAPI_xml_setElementValue, {a, p[2] & 1 ? Text("x") : Text("")}, aOut, 0); break;
        case 16: Call(QelX_AIScriptAPI_xml_setElementName, {a, Text("r")}, aOut, 0); break;
        case 17: Call(QelX_AIScriptAPI_xml_getElementName, {a}, aOut, 1); Check(aOut[0].IsString()); break;
        case 18: Call(QelX_AIScriptAPI_xml_getElementValue, {a}, aOut, 1); Check(aOut[0].IsString()); break;
        case 19: Call(QelX_AIScriptAPI_xml_getAttributeValue, {a}, aOut, 1); Check(aOut[0].IsString()); break;
        case 20: Call(QelX_AIScriptAPI_xml_setAttributeName, {a, Text("z")}, aOut, 0); break;
        case 21: Call(QelX_AIScriptAPI_xml_toString, {a}, aOut, 1); Check(aOut[0].IsString()); break;
        case 22: Call(QelX_AIScriptAPI_xml_createFromString, {a, Text(sText.c_str())}, aOut, 1); break;
        case 23: Call(QelX_AIScriptAPI_xml_copy, {a, b}, aOut, 0); break;
        case 24: Call(QelX_AIScriptAPI_xml_empty, {a}, aOut, 0); break;
        case 25: Call(QelX_AIScriptAPI_xml_getElementFirstChildWithName, {a, Text("n")}, aOut, 1); break;
        case 26: Call(QelX_AIScriptAPI_xml_getElementAttributeWithName, {a, Text("k")}, aOut, 1); break;
        default: Call(QelX_AIScriptAPI_xml_getElementChildCount, {a}, aOut, 1); Check(aOut[0].IsNumber()); break;
        }
        oKept.Add(aOut[0]);
    }
    pStack->Reset();
    return 0;
}

//------------------------------------------------------------------------------
// contenttool, controllers and editor names of the objects it writes.
//------------------------------------------------------------------------------
#include "ObjectContent.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdio>

using namespace Torvane::EngineCore;

bool ReadAnimController(const XMLNode& oNode, const std::string& sWhere, AnimControllerContent& o)
{
    const char* pBank = oNode.Attribute("animbank");
    if (!pBank) return true;
    o.sBank = pBank;
    const char* pChannel = oNode.Attribute("channel");
    o.sChannel = pChannel ? pChannel : "";
    if (!oNode.Attribute("animflags")) return true;
    float fFlags = -1.0f;
    if (!oNode.Attribute("animflags", fFlags) || !(fFlags >= 0.0f && fFlags <= 7.0f) ||
        fFlags != std::floor(fFlags))
    {
        fprintf(stderr, "contenttool: %s needs whole animation flags from 0 to 7\n", sWhere.c_str());
        return false;
    }
    o.iFlags = (uint32_t)fFlags;
    return true;
}

bool MakeAnimController(Object& oObject, const AnimControllerContent& o)
{
    if (o.sBank.empty()) return true;
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    Resource* pBank = pResources->GetResource(Resource::kTypeAnimBank, String(o.sBank.c_str()));
    const bool bOk = pBank && oObject.CreateAnimController();
    if (bOk)
    {
        AnimController* p = oObject.GetAnimController();
        p->SetAnimBank(static_cast<AnimBank*>(pBank));
        p->SetObjectChannel(String(o.sChannel.c_str()));
        p->SetFlags(o.iFlags);
    }
    if (pBank) pBank->Release();
    return bOk;
}

void SetEditorName(Object& oObject, const std::string& sName)
{
    if (ObjectEditionData* p = oObject.GetEditionData()) p->SetName(String(sName.c_str()));
}

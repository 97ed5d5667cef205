//------------------------------------------------------------------------------
// contenttool, controllers, sensors, lights and editor names of the objects
// it writes, and the attribute readers of their descriptions.
//------------------------------------------------------------------------------
#include "ObjectContent.h"

#include "EngineCore/EditionLevel/ObjectEditionData.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

using namespace Torvane::EngineCore;

namespace
{

// Always returns false, so a reader can print its problem and fail in one return statement.
bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

// A whole number up to iMost (decimal, or hexadecimal after 0x); absent
// leaves it.
bool ReadWhole(const XMLNode& n, const std::string& sWhere, const char* pAttribute, uint32_t iMost,
               uint32_t& i)
{
    const char* p = n.Attribute(pAttribute);
    if (!p) return true;
    char* pEnd = nullptr;
    // Base 0 lets the text choose its own base: "0x1FF" reads as 511 and "255" as 255.
    const unsigned long long iValue = strtoull(p, &pEnd, 0);
    // Empty text has to be caught by its first character, since strtoull then stops on the
    // terminator just as it does after a good number. A leading minus is refused because strtoull
    // would wrap it to a large positive value. Text too long for the type comes back as the
    // largest value, which is above any 32-bit iMost.
    if (!p[0] || *pEnd || p[0] == '-' || iValue > iMost)
        return Problem(sWhere + ": '" + pAttribute + "' is a whole number up to " + std::to_string(iMost));
    i = (uint32_t)iValue;
    return true;
}

// Decides the shape from which attributes are present, then reads only that shape's values. On
// false the content may be half filled, so the caller must drop it.
bool ReadSensor(const XMLNode& n, const std::string& sWhere, SensorContent& o)
{
    // The type starts from the content's default, so a sensor without 'type' keeps 2.
    uint32_t iID = 0, iType = o.iType;
    o.bBox = n.Attribute("min") || n.Attribute("max");
    const bool bSphere = n.Attribute("center") || n.Attribute("radius");
    // The two flags are equal when both shapes or neither are described. 'min' with 'radius', for
    // example, sets both and is refused.
    if (!n.Attribute("id") || o.bBox == bSphere)
        return Problem(sWhere + " needs an id and either 'min' and 'max' or 'center' and 'radius'");
    if (!ReadWhole(n, sWhere, "id", 255, iID) || !ReadWhole(n, sWhere, "type", 255, iType)) return false;
    // The limit of 255 passed to ReadWhole is what makes these narrowing casts lossless.
    o.iID = (uint8_t)iID;
    o.iType = (uint8_t)iType;
    if (o.bBox) return ReadTriple(n, sWhere, "min", o.vFirst) && ReadTriple(n, sWhere, "max", o.vSecond);
    if (!ReadTriple(n, sWhere, "center", o.vFirst)) return false;
    float fRadius = -1.0f;
    // The radius must be written for a sphere; the field's default of 1 does not stand in for it.
    // The range test is negated so that a NaN, which fails every comparison, is refused too.
    if (!n.Attribute("radius", fRadius) || !(fRadius >= 0.0f && fRadius <= 100000.0f))
        return Problem(sWhere + ": 'radius' is a length up to 100,000");
    o.fRadius = fRadius;
    return true;
}

bool ReadLight(const XMLNode& n, const std::string& sWhere, LightContent& o)
{
    const char* pType = n.Attribute("type");
    const std::string sType = pType ? pType : "";
    if (sType != "point" && sType != "directional")
        return Problem(sWhere + " needs a type: point or directional");
    // Set before the other attributes are read, so it stays true even when one of them is wrong;
    // only the return value tells whether the light is usable.
    o.bPresent = true;
    o.iType = sType == "point" ? GFXLight::kTypePoint : GFXLight::kTypeDirectional;
    // ReadWhole writes 32 bits, so the 16-bit mask goes through a local, and the limit 0xFFFF
    // keeps the cast back exact.
    uint32_t iMask = o.iMask;
    if (!ReadColour(n, sWhere, "color", o.cColor) || !ReadWhole(n, sWhere, "flags", 0x1FF, o.iFlags) ||
        !ReadWhole(n, sWhere, "mask", 0xFFFF, iMask))
        return false;
    o.iMask = (uint16_t)iMask;
    return true;
}

} // namespace

// Zero means no parts at all, which MakeObjectParts takes as nothing to do.
uint32_t ObjectPartsContent::GetTypes() const
{
    return (aSensors.empty() ? 0u : (uint32_t)Object::kTypeSensor) |
           (oLight.bPresent ? (uint32_t)Object::kTypeLight : 0u);
}

bool ReadObjectParts(const XMLNode& oNode, const std::string& sWhere, ObjectPartsContent& o)
{
    const Array<XMLNode*> aSensors = oNode.GetChilds("Sensor");
    for (uint32 i = 0; i < aSensors.GetCount(); i++)
    {
        // The sensor is filled in place, so after a failure the list still ends with the
        // incomplete one.
        o.aSensors.emplace_back();
        if (!ReadSensor(*aSensors[i], sWhere + ", <Sensor> " + std::to_string(i + 1), o.aSensors.back()))
            return false;
    }
    const Array<XMLNode*> aLights = oNode.GetChilds("Light");
    if (aLights.GetCount() > 1) return Problem(sWhere + " has one <Light> at most");
    return aLights.IsEmpty() || ReadLight(*aLights[0], sWhere + ", <Light>", o.oLight);
}

// Works from content already checked by ReadObjectParts and prints nothing itself; AddObject in
// the scene writer adds the message.
bool MakeObjectParts(Object& oObject, const ObjectPartsContent& o)
{
    if (!o.GetTypes()) return true;
    oObject.CreateAttributes(o.GetTypes());
    ObjectSensorAttributes* pSensors =
        static_cast<ObjectSensorAttributes*>(oObject.GetAttributes(Object::kTypeSensor));
    // With only a light described, a null pointer here is fine: the list is empty and the loop
    // below never uses it.
    if (!o.aSensors.empty() && !pSensors) return false;
    for (const SensorContent& e : o.aSensors)
    {
        uint32 i = 0;
        // CreateSensor reports the new sensor's index through i, and each setter below addresses
        // the sensor by it.
        if (!pSensors->CreateSensor(i)) return false;
        pSensors->SetSensorIDAt(i, e.iID);
        pSensors->SetSensorTypeAt(i, (ObjectSensorType)e.iType);
        if (e.bBox)
        {
            pSensors->SetSensorShapeTypeAt(i, kObjectSensorShapeTypeBox);
            pSensors->SetSensorLocalBoxAt(i, Box(e.vFirst, e.vSecond));
        }
        else
        {
            pSensors->SetSensorLocalSphereAt(i, Sphere(e.vFirst, e.fRadius));
        }
    }
    if (!o.oLight.bPresent) return true;
    ObjectLightAttributes* pLight =
        static_cast<ObjectLightAttributes*>(oObject.GetAttributes(Object::kTypeLight));
    if (!pLight) return false;
    pLight->SetType((GFXLight::LightType)o.oLight.iType);
    pLight->SetColor(o.oLight.cColor);
    pLight->SetFlags(o.oLight.iFlags);
    pLight->SetClipMask(o.oLight.iMask);
    return true;
}

// An "x y z" attribute of finite values; absent leaves the vector.
bool ReadTriple(const XMLNode& n, const std::string& sWhere, const char* pAttribute, Vector3& v)
{
    const char* p = n.Attribute(pAttribute);
    if (!p) return true;
    std::istringstream oIn(p);
    // The classic locale keeps '.' as the decimal point whatever locale the tool runs under.
    oIn.imbue(std::locale::classic());
    float a[3];
    // Asks for eof rather than success, because skipping spaces on a stream already at its end can
    // itself fail. "1 2 3 " passes, while "1 2" and "1 2 3 4" do not.
    if (!(oIn >> a[0] >> a[1] >> a[2]) || !(oIn >> std::ws).eof())
        return Problem(sWhere + ": '" + pAttribute + "' needs 'x y z'");
    for (float f : a)
        if (!(std::fabs(f) <= 100000.0f)) return Problem(sWhere + ": '" + pAttribute + "' is out of range");
    // Assigned only once all three values have passed, so a bad attribute leaves the vector as it
    // was.
    v = Vector3(a[0], a[1], a[2]);
    return true;
}

// An opaque colour "RRGGBB"; absent leaves it.
bool ReadColour(const XMLNode& n, const std::string& sWhere, const char* pAttribute, GFXColor& c)
{
    const char* p = n.Attribute(pAttribute);
    if (!p) return true;
    char* pEnd = nullptr;
    const unsigned long i = strtoul(p, &pEnd, 16);
    if (strlen(p) != 6 || *pEnd) return Problem(sWhere + ": '" + pAttribute + "' is a colour RRGGBB");
    // The colour takes the upper three bytes and full alpha the lowest: "101830" becomes
    // 0x101830FF.
    c = GFXColor((uint32)((i << 8) | 0xFF));
    return true;
}

bool ReadAnimController(const XMLNode& oNode, const std::string& sWhere, AnimControllerContent& o)
{
    const char* pBank = oNode.Attribute("animbank");
    // Without a bank there is no controller, so 'channel' and 'animflags' are not even looked at.
    if (!pBank) return true;
    o.sBank = pBank;
    const char* pChannel = oNode.Attribute("channel");
    o.sChannel = pChannel ? pChannel : "";
    // Presence is tested first so that absent flags keep the default, playback enabled, while
    // unreadable ones are an error.
    if (!oNode.Attribute("animflags")) return true;
    float fFlags = -1.0f;
    // The value is read as a float, so the floor test is what refuses a fraction: 3 passes, 2.5
    // does not.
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
    // The bank is checked first, so an object whose bank is missing gets no controller.
    const bool bOk = pBank && oObject.CreateAnimController();
    if (bOk)
    {
        AnimController* p = oObject.GetAnimController();
        p->SetAnimBank(static_cast<AnimBank*>(pBank));
        p->SetObjectChannel(String(o.sChannel.c_str()));
        p->SetFlags(o.iFlags);
    }
    // Gives back the reference GetResource handed over, whether or not the controller was made.
    if (pBank) pBank->Release();
    return bOk;
}

void SetEditorName(Object& oObject, const std::string& sName)
{
    // An object without edition data is left unnamed, without an error.
    if (ObjectEditionData* p = oObject.GetEditionData()) p->SetName(String(sName.c_str()));
}

bool ReadChildren(const XMLNode& oNode, const std::string& sWhere, std::vector<std::string>& aModels)
{
    const Array<XMLNode*> aNodes = oNode.GetChilds("Child");
    for (uint32 i = 0; i < aNodes.GetCount(); i++)
    {
        const char* pModel = aNodes[i]->Attribute("model");
        if (!pModel || !pModel[0]) return Problem(sWhere + ", <Child> " + std::to_string(i + 1) + " needs a model");
        // Appends to whatever the list already holds. The models are only named here; MakeChildren
        // loads them.
        aModels.push_back(pModel);
    }
    return true;
}

bool MakeChildren(Object& oObject, const std::vector<std::string>& aModels)
{
    ObjectGroupAttributes* pGroup = oObject.GetGroupAttributes();
    // The group must exist before this call; AddObject creates it only when there are children, so
    // a null group with an empty list is fine.
    if (!aModels.empty() && !pGroup) return false;
    for (const std::string& sModel : aModels)
    {
        ObjectModel* pModel = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel(String(sModel.c_str()));
        Object* p = pModel ? Kernel::GetInstance()->GetObjectFactory()->CreateObject(pModel, 0) : nullptr;
        if (pModel) pModel->Release();
        // One message covers both a model that cannot be loaded and an object that cannot be made
        // from it.
        if (!p) return Problem("the child model '" + sModel + "' must be described in the pack before it");
        p->AddFlags(Object::kFlagVisible);
        // Appending in list order keeps the sub-objects in the order of the <Child> elements.
        const bool bAdded = pGroup->AddSubObject(p, false, ObjectGroupAttributes::kAppend);
        // Released before the result is tested, so a refused child does not leak.
        p->Release();
        if (!bAdded) return false;
    }
    return true;
}

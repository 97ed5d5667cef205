//------------------------------------------------------------------------------
// contenttool, scenes: reads a scene description (content/Scenes.xml) and
// writes each scene with the scene's own operations and Save:
// Scenes/<name>.scn.
//
//   <Scenes>
//     <Scene name="stage1" background="101830" fog="0.01" fogcolor="304060"
//            musics="Ride Chase">
//       <Camera position="0 2 10"/>
//       <Object tag="cam_helper" position="0 0 0" animbank="TubePath"
//               channel="path"/>
//       <Object tag="putki" mesh="Tube" material="Track"
//               position="0 0 0" rotation="90 0 0"/>
//     </Scene>
//   </Scenes>
//
// A scene: its background colour (RRGGBB, opaque), its fog density (0 to 1)
// and fog colour (RRGGBB). Its objects, each optionally tagged and placed
// (position "x y z", rotation in degrees about X, Y and Z): <Camera>, the
// scene's active camera (one at most), and <Object>, an empty object, or a
// shape over a mesh and a material of the pack when it names both. An
// <Object> may play a bank of the pack as <Model> does ('animbank',
// 'channel', 'animflags'), and carry sensors and a light as <Model> does
// (<Sensor>, <Light>). Every object is visible. A tagged object carries its
// tag as its editor name.
// An object may also run an AI model of the pack ('aimodel', the model's
// name), carry a sound bank of the pack ('soundbank') and have children
// made from models of the pack (<Child model="..."/>, ObjectContent.h),
// which are its group's sub-objects in order.
// 'musics' lists the scene's musics, musics of the pack named in order.
// 'skybox' names the sky box's six face textures of the pack, in the order
// +X -X +Y -Y +Z -Z ('-' leaves a face empty).
// Each scene is cut into sectors with the default settings before it is
// written.
//------------------------------------------------------------------------------
#include "SceneContent.h"
#include "ObjectContent.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <vector>

using namespace Torvane::EngineCore;
namespace fs = std::filesystem;

namespace
{

bool Problem(const std::string& sText)
{
    fprintf(stderr, "contenttool: %s\n", sText.c_str());
    return false;
}

std::string Where(const std::string& sScene, const XMLNode& n)
{
    return "scene '" + sScene + "', <" + n.GetName().GetBuffer() + ">";
}

// A mesh instance over the pack's mesh with the material on every subset.
bool MakeShape(Object& oObject, const XMLNode& n, const std::string& sWhere)
{
    const char* pMesh = n.Attribute("mesh");
    const char* pMaterial = n.Attribute("material");
    if (!pMesh || !pMaterial) return Problem(sWhere + ": a shape needs a mesh and a material");
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    Resource* pMeshResource = pResources->GetResource(Resource::kTypeMesh, String(pMesh));
    Resource* pMaterialResource = pResources->GetResource(Resource::kTypeMaterial, String(pMaterial));
    GFXMesh* p = static_cast<GFXMesh*>(pMeshResource);
    ObjectShapeAttributes* pShape =
        static_cast<ObjectShapeAttributes*>(oObject.GetAttributes(Object::kTypeShape));
    bool bOk = pShape && p && pMaterialResource && pShape->CreateMeshInstance(p);
    for (uint32 i = 0; bOk && i < p->GetSubsetCount(); i++)
        bOk = pShape->GetMeshInstance()->SetMaterial(i, static_cast<GFXMaterial*>(pMaterialResource));
    if (pMeshResource) pMeshResource->Release();
    if (pMaterialResource) pMaterialResource->Release();
    return bOk || Problem(sWhere + ": the mesh '" + pMesh + "' and material '" + pMaterial +
                          "' must be described in the pack");
}

// The object's AI model and sound bank, when its element names them.
bool MakeControllers(Object& oObject, const XMLNode& n, const std::string& sWhere)
{
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    if (const char* pModel = n.Attribute("aimodel"))
    {
        Resource* p = pResources->GetResource(Resource::kTypeAIModel, String(pModel));
        const bool bMade = p && oObject.CreateAIController() &&
                           oObject.GetAIController()->AddAIInstance(static_cast<AIModel*>(p)) != nullptr;
        if (p) p->Release();
        if (!bMade) return Problem(sWhere + ": the AI model '" + pModel + "' must be one of the pack");
    }
    if (const char* pBank = n.Attribute("soundbank"))
    {
        Resource* p = pResources->GetResource(Resource::kTypeSoundBank, String(pBank));
        const bool bMade = p && oObject.CreateSoundController();
        if (bMade) oObject.GetSoundController()->SetSoundBank(static_cast<SoundBank*>(p));
        if (p) p->Release();
        if (!bMade) return Problem(sWhere + ": the sound bank '" + pBank + "' must be described in the pack");
    }
    return true;
}

// One object of the scene, added, placed and tagged.
bool AddObject(Scene& oScene, const XMLNode& n, bool bCamera, const std::string& sWhere)
{
    const bool bShape = !bCamera && (n.Attribute("mesh") || n.Attribute("material"));
    const uint32 iType = bCamera ? (uint32)Object::kTypeCamera : bShape ? (uint32)Object::kTypeShape : 0u;
    Object* p = Kernel::GetInstance()->GetObjectFactory()->CreateObject(iType, 0);
    if (!p) return Problem(sWhere + ": cannot make the object");
    Vector3 vPosition(0, 0, 0), vRotation(0, 0, 0);
    AnimControllerContent oAnimation;
    ObjectPartsContent oParts;
    std::vector<std::string> aChildren;
    bool bOk = (!bShape || MakeShape(*p, n, sWhere)) && ReadTriple(n, sWhere, "position", vPosition) &&
               ReadTriple(n, sWhere, "rotation", vRotation) && ReadAnimController(n, sWhere, oAnimation) &&
               ReadObjectParts(n, sWhere, oParts) && ReadChildren(n, sWhere, aChildren);
    bOk = bOk && (MakeObjectParts(*p, oParts) || Problem(sWhere + ": cannot make its sensors or light"));
    if (bOk && !aChildren.empty()) p->CreateAttributes(Object::kTypeGroup);
    bOk = bOk && (MakeChildren(*p, aChildren) || Problem(sWhere + ": cannot make its children"));
    bOk = bOk && MakeControllers(*p, n, sWhere);
    bOk = bOk && (MakeAnimController(*p, oAnimation) ||
                  Problem(sWhere + ": the animation bank '" + oAnimation.sBank + "' must be described in the pack"));
    if (bOk)
    {
        // Shown as the models' objects are: the renderer draws, and lights
        // with, only visible objects.
        p->AddFlags(Object::kFlagVisible);
        p->GetTransform().SetTranslation(vPosition, Transform::kSpaceParent);
        Quaternion q;
        q.SetAngles(vRotation * Math::kDegreesToRadians);
        p->GetTransform().SetRotation(q, Transform::kSpaceParent);
        bOk = oScene.AddObject(p, true) || Problem(sWhere + ": the scene refused the object");
    }
    // A tagged object is known by its tag, in the game and in the editor.
    const char* pTag = n.Attribute("tag");
    if (bOk && pTag)
    {
        SetEditorName(*p, pTag);
        bOk = oScene.AddObjectTag(String(pTag), p->GetID()) ||
              Problem(sWhere + ": the tag '" + pTag + "' is taken");
    }
    if (bOk && bCamera)
    {
        if (oScene.GetActiveCamera()) bOk = Problem(sWhere + ": a scene has one camera");
        oScene.SetActiveCamera(p);
    }
    p->Release();
    return bOk;
}

// The scene's music list. Only the names reach the scene file, so the musics
// are named, not loaded; each must be a music file the pack holds.
bool AddMusics(Scene& oScene, const XMLNode& n, const std::string& sWhere)
{
    const char* p = n.Attribute("musics");
    if (!p) return true;
    const ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    const fs::path oFolder = fs::path(Kernel::GetInstance()->GetWorkPath().GetBuffer()) /
                             pResources->GetResourceDirectory().GetBuffer() /
                             pResources->GetDirectory(Resource::kTypeMusic).GetBuffer();
    std::istringstream oIn(p);
    std::string sMusic;
    while (oIn >> sMusic)
    {
        const std::string sFile = sMusic + "." + pResources->GetExtension(Resource::kTypeMusic).GetBuffer();
        if (!fs::is_regular_file(oFolder / sFile))
            return Problem(sWhere + ": the music '" + sMusic + "' must be described in the pack");
        SNDMusic* pMusic = nullptr;
        if (!SNDMusic::Create(&pMusic)) return Problem(sWhere + ": out of memory");
        pMusic->SetName(String(sMusic.c_str()));
        oScene.GetSoundManager()->AddReferencedMusic(pMusic);
        pMusic->Release();
    }
    return true;
}

// The sky box's faces. Only the names reach the scene file, so the textures
// are named, not read; each must be a texture the pack holds.
bool SetSkyBox(Scene& oScene, const XMLNode& n, const std::string& sWhere)
{
    const char* p = n.Attribute("skybox");
    if (!p) return true;
    ResourceFactory* pResources = Kernel::GetInstance()->GetResourceFactory();
    const fs::path oFolder = fs::path(Kernel::GetInstance()->GetWorkPath().GetBuffer()) /
                             pResources->GetResourceDirectory().GetBuffer() /
                             pResources->GetDirectory(Resource::kTypeTexture).GetBuffer();
    std::istringstream oIn(p);
    std::vector<std::string> aNames;
    for (std::string sName; oIn >> sName;) aNames.push_back(sName);
    if (aNames.size() != SceneRenderSettings::kSkyBoxFaceCount)
        return Problem(sWhere + ": 'skybox' names six textures, '-' for none");
    for (uint32 iFace = 0; iFace < SceneRenderSettings::kSkyBoxFaceCount; iFace++)
    {
        const std::string& sTexture = aNames[iFace];
        if (sTexture == "-") continue;
        bool bExists = false;
        for (uint32 i = 0; i < pResources->GetExtensionCount(Resource::kTypeTexture) && !bExists; i++)
        {
            std::error_code oError;
            bExists = fs::is_regular_file(
                oFolder / (sTexture + "." + pResources->GetExtension(Resource::kTypeTexture, i).GetBuffer()),
                oError);
        }
        if (!bExists)
            return Problem(sWhere + ": the sky-box texture '" + sTexture + "' must be described in the pack");
        Resource* r = pResources->SearchResource(Resource::kTypeTexture, String(sTexture.c_str()));
        if (r)
            r->AddRef();
        else
            r = pResources->CreatePersistantResource(Resource::kTypeTexture, String(sTexture.c_str()));
        if (!r) return Problem(sWhere + ": out of memory");
        oScene.SetSkyBoxTexture((SceneRenderSettings::SkyBoxFace)iFace, static_cast<GFXTexture*>(r));
        r->Release();
    }
    return true;
}

bool WriteScene(const XMLNode& n)
{
    const char* pName = n.Attribute("name");
    if (!pName || !pName[0]) return Problem("a <Scene> needs a name");
    const std::string sName = pName;
    Scene* pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String(pName));
    if (!pScene) return Problem("two scenes are named '" + sName + "'");
    const std::string sWhere = "scene '" + sName + "'";
    GFXColor cBackground = pScene->GetBackgroundColor(), cFog = pScene->GetFogColor();
    float fFog = 0.0f;
    bool bOk = ReadColour(n, sWhere, "background", cBackground) && ReadColour(n, sWhere, "fogcolor", cFog);
    if (bOk && n.Attribute("fog"))
    {
        std::istringstream oIn(n.Attribute("fog"));
        oIn.imbue(std::locale::classic());
        bOk = ((oIn >> fFog) && (oIn >> std::ws).eof() && fFog >= 0.0f && fFog <= 1.0f) ||
              Problem(sWhere + ": 'fog' is a density from 0 to 1");
    }
    pScene->SetBackgroundColor(cBackground);
    pScene->SetFogColor(cFog);
    pScene->SetFogDensity(fFog);
    bOk = bOk && AddMusics(*pScene, n, sWhere) && SetSkyBox(*pScene, n, sWhere);
    for (uint32 i = 0; bOk && i < n.GetChildCount(); i++)
    {
        const XMLNode* pChild = n.GetChild(i);
        if (!pChild || pChild->GetKind() != XMLNode::kKindElement) continue;
        const bool bCamera = pChild->GetName() == "Camera";
        if (!bCamera && pChild->GetName() != "Object")
            bOk = Problem(Where(sName, *pChild) + ": a scene holds <Camera> and <Object> elements");
        else
            bOk = AddObject(*pScene, *pChild, bCamera, Where(sName, *pChild));
    }
    // The scene is cut into sectors with the default settings, so that it
    // loads with its tree.
    pScene->UpdateAllObjects();
    bOk = bOk && (pScene->GetSectorManager()->Sectorize() || Problem("cannot sectorize the scene '" + sName + "'"));
    bOk = bOk && (pScene->Save() || Problem("cannot write the scene '" + sName + "'"));
    pScene->Release();
    return bOk;
}

bool ReadRoot(XMLObject& oDescription, const std::string& sDescription, const XMLNode*& pRoot)
{
    if (!oDescription.CreateFromFile(sDescription.c_str()) || oDescription.HasError())
        return Problem("cannot read the scene description '" + sDescription + "'");
    pRoot = oDescription.RootElement();
    if (!pRoot || pRoot->GetName() != "Scenes")
        return Problem("'" + sDescription + "' has no <Scenes> root element");
    return true;
}

} // namespace

bool ListScenes(const std::string& sDescription, std::vector<std::string>& aNames)
{
    XMLObject oDescription;
    const XMLNode* pRoot = nullptr;
    if (!ReadRoot(oDescription, sDescription, pRoot)) return false;
    const Array<XMLNode*> aScenes = pRoot->GetChilds("Scene");
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        const char* pName = aScenes[i]->Attribute("name");
        if (!pName || !pName[0]) return Problem("a <Scene> needs a name");
        aNames.push_back(pName);
    }
    return true;
}

bool WriteScenes(const std::string& sDescription, const std::string& sWork)
{
    XMLObject oDescription;
    const XMLNode* pRoot = nullptr;
    if (!ReadRoot(oDescription, sDescription, pRoot)) return false;
    std::error_code oError;
    fs::create_directories(
        fs::path(sWork) / Kernel::GetInstance()->GetSceneFactory()->GetDirectory().GetBuffer(), oError);
    if (oError) return Problem("cannot create the scenes folder: " + oError.message());
    const Array<XMLNode*> aScenes = pRoot->GetChilds("Scene");
    for (uint32 i = 0; i < aScenes.GetCount(); i++)
    {
        if (!WriteScene(*aScenes[i])) return false;
    }
    return true;
}

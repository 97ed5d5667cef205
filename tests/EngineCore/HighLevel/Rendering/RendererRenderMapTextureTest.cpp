// A camera whose render map has no texture (the texture could not be made)
// is passed over by the render-map pass.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "support/OffscreenDevice.h"

using namespace Torvane::EngineCore;

namespace
{

class RendererRenderMapTextureTest : public QelTest::OffscreenDeviceTest
{
};

// Passing over is detected through the map camera's projection matrix, which must stay exactly
// equal, element by element, to a copy taken before drawing.
TEST_F(RendererRenderMapTextureTest, AMapWithoutATextureIsNotDrawn)
{
    ResourceFactory& oFactory = *pKernel->GetResourceFactory();
    // While this creator returns null, making the map still succeeds but leaves it with no colour
    // texture.
    ResourceFactoryTestAccess::SetCreateFunction(oFactory, Resource::kTypeTexture,
                                                 [] { return (Resource*)nullptr; });
    GFXRenderMap* pMap = nullptr;
    ASSERT_TRUE(GFXRenderMap::Create(&pMap));
    // The working creator goes back in before anything is drawn, so only the map made above is
    // left without a texture.
    ResourceFactoryTestAccess::SetCreateFunction(oFactory, Resource::kTypeTexture,
                                                 []
                                                 {
                                                     GFXTexture* p = nullptr;
                                                     return GFXTexture::CreateEmpty(&p)
                                                                ? static_cast<Resource*>(p)
                                                                : nullptr;
                                                 });
    // Guards the setup: with a texture present, the checks below would no longer test the skipped
    // case.
    ASSERT_EQ(nullptr, pMap->GetColorTexture());

    Scene* pScene = pKernel->GetSceneFactory()->CreateTemporaryScene(nullptr);
    ASSERT_NE(nullptr, pScene);
    Object* pActive = pScene->CreateObject(Object::kTypeCamera);
    Object* pMapCamera = pScene->CreateObject(Object::kTypeCamera);
    ASSERT_TRUE(pActive && pMapCamera);
    // The main view draws through a separate camera, so it has no reason to touch the map camera's
    // projection.
    pScene->SetActiveCamera(pActive);
    // A hidden map camera is skipped anyway, so without this flag the test would pass for the
    // wrong reason.
    pMapCamera->AddFlags(Object::kFlagVisible);
    auto& oMapCamera = *static_cast<ObjectCameraAttributes*>(pMapCamera->GetAttributes(Object::kTypeCamera));
    oMapCamera.SetRenderMap(pMap);
    // Held by value, so later changes to the camera cannot alter the reference.
    const Matrix44 oBefore = oMapCamera.GetProjectionMatrix();

    Renderer* pRenderer = pKernel->GetMainRenderer();
    ASSERT_NE(nullptr, pRenderer);
    ASSERT_TRUE(pRenderer->Draw(pScene, true));
    // A camera pass would have given it the projection of its view.
    for (int i = 0; i < 16; i++) EXPECT_EQ(oBefore[i], oMapCamera.GetProjectionMatrix()[i]) << i;
    // Runs the pass by itself as well; it must report success even though its one map camera is
    // passed over.
    ASSERT_TRUE(pRenderer->PrepareRenderMaps());
    for (int i = 0; i < 16; i++) EXPECT_EQ(oBefore[i], oMapCamera.GetProjectionMatrix()[i]) << i;

    pScene->Release();
    pMap->Release();
}

} // namespace

// A movie as a material's effect map: the map's texture is the movie's
// current frame, and a colour-keyed movie's frame carries alpha, so the
// material blends.
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"

#include <gtest/gtest.h>

using namespace Torvane::EngineCore;

namespace
{
class GFXMaterialMovieTest : public QelTest::MovieKernelTest
{
protected:
    QelMedia::ClipRecipe oRecipe;
};
} // namespace

TEST_F(GFXMaterialMovieTest, AMovieMapShowsItsFrameAndAKeyedOneBlends)
{
    MOVMovie* pMovie = OpenClip(QelTest::MakeClip(oRecipe));
    ASSERT_NE(nullptr, pMovie);
    GFXMaterial* pMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&pMaterial));
    pMaterial->SetEffectMap0Movie(pMovie);
    pMaterial->SetEffectMap1Movie(pMovie);
    pMovie->EnableTransparentColorKey(GFXColor::FromBytes(255, 0, 0, 8));
    Step(pMovie, 0.0f);
    GFXTexture* pFrame = pMovie->GetTexture();
    ASSERT_NE(nullptr, pFrame);
    EXPECT_EQ(pFrame, pMaterial->GetEffectMap0Texture(0.0f));
    EXPECT_EQ(pFrame, pMaterial->GetEffectMap1Texture(0.0f));
    ASSERT_TRUE(GFXTexture::FormatHasAlpha(pFrame->iFormat));

    // Opacity from the texture's alpha: the keyed frame blends.
    GFXDevice* pDevice = Kernel::GetInstance()->GetGFXDevice();
    pMaterial->SetEffectMap0AlphaMode(GFXMaterial::kTextureAlphaModeBlend);
    pDevice->pMaterial = pMaterial;
    EXPECT_TRUE(pDevice->SetupRS_AlphaBlending());
    EXPECT_TRUE(pDevice->aPerDrawFlags[GFXDevice::kPerDrawTextureAlphaIsOpacity]);
    EXPECT_TRUE(pDevice->aPerDrawFlags[GFXDevice::kPerDrawBlending]);
    pDevice->pMaterial = nullptr;
    pMaterial->Release();
    pMovie->Release();
}

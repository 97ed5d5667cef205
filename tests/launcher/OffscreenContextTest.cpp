/*
 * Clears an offscreen context to a known colour and reads one pixel back, checking the version
 * string first and GL's error state last.
 */
#include "support/OffscreenGL.h"

#include <GLES/gl.h>

#include <string>

using QelTest::OffscreenGLTest;

TEST_F(OffscreenGLTest, ReportsAnES11ContextAndReadsBackTheClearColour)
{
    const char* pVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(nullptr, pVersion);
    EXPECT_EQ(0u, std::string(pVersion).find("OpenGL ES-CM 1.1")) << pVersion;

    glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char a[4];
    QelTest::OffscreenGL::ReadPixel(10, 20, a);
    EXPECT_EQ(255, a[0]);
    EXPECT_EQ(0, a[1]);
    // Half of 255 is 127.5, so 127 and 128 both pass.
    EXPECT_NEAR(128, a[2], 1);
    EXPECT_EQ(255, a[3]);
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
}

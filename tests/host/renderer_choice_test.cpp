/*
 * Checks the renderer choice against a temporary device folder and an environment built from
 * nothing, so the GPU and variables of the test machine have no say. The table crosses a missing
 * render node with each variable that counts as a choice, and a last test passes a folder that
 * does not exist.
 */
#include "renderer_choice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct RendererCase {
    const char* name;
    bool hasRenderNode;
    const char* variable;  // set in the environment, or nullptr
    bool software;
};

class RendererChoice : public testing::TestWithParam<RendererCase> {};

TEST_P(RendererChoice, SoftwareOnlyWithoutARenderNodeAndWithoutAChoiceInTheEnvironment)
{
    const RendererCase& c = GetParam();
    QTemporaryDir dri;
    ASSERT_TRUE(dri.isValid());
    // Present in every case: the NoGpu row still expects software rendering, so a card without a
    // render node must not count as a GPU.
    QFile card(dri.filePath(QStringLiteral("card0")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    if (c.hasRenderNode) {
        QFile node(dri.filePath(QStringLiteral("renderD128")));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment environment;
    // An unrelated variable, so that an environment that is merely not empty does not pass for a
    // choice.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    if (c.variable)
        environment.insert(QString::fromLatin1(c.variable), QStringLiteral("opengl"));
    EXPECT_EQ(host::prefersSoftwareRenderer(environment, dri.path()), c.software);
}

INSTANTIATE_TEST_SUITE_P(Host, RendererChoice,
    testing::Values(RendererCase{"NoGpu", false, nullptr, true},
        RendererCase{"Gpu", true, nullptr, false},
        RendererCase{"NoGpuButBackendChosen", false, "QT_QUICK_BACKEND", false},
        RendererCase{"NoGpuButRhiChosen", false, "QSG_RHI_BACKEND", false},
        RendererCase{"NoGpuButGlIntegrationChosen", false, "QT_XCB_GL_INTEGRATION", false}),
    [](const testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

TEST(RendererChoiceMissingFolder, NoDeviceFolderMeansNoGpu)
{
    QTemporaryDir parent;
    EXPECT_TRUE(host::prefersSoftwareRenderer(QProcessEnvironment(), parent.filePath(QStringLiteral("dri"))));
}

}  // namespace

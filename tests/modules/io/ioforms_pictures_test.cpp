// The three editors a newcomer meets first, SoundIn, SoundOut and TestGen, laid out at their design
// sizes: every control inside the client area below the header, none over another. Their pictures go
// to the test output folder (modules-io/<test>/*.png) to be looked at.
#include "iotest.h"
#include "modules/generators/testgen.h"
#include "modules/io/soundin.h"
#include "modules/io/soundout.h"

#include <QImage>
#include <QWidget>

namespace {

class EditorPictures : public iotest::IoFixture
{
protected:
    // The form's own controls, below its header.
    static std::vector<QWidget*> Controls(QWidget* form)
    {
        std::vector<QWidget*> out;
        for (QObject* o : form->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w != nullptr && !w->isWindow() && w->geometry().top() >= TContraptionForm::HeaderHeight)
                out.push_back(w);
        }
        return out;
    }

    void Check(const char* maker, QSize client)
    {
        TSkellingContraption* c = Make(maker);
        ASSERT_NE(c, nullptr) << maker;
        c->ShowForm();
        auto* form = dynamic_cast<TContraptionForm*>(c->FormState->Form);
        ASSERT_NE(form, nullptr) << maker;
        form->show();
        const std::vector<QWidget*> controls = Controls(form);
        EXPECT_GE(controls.size(), 4u) << maker;
        const QRect area(0, TContraptionForm::HeaderHeight, client.width(), client.height() - TContraptionForm::HeaderHeight);
        for (size_t i = 0; i < controls.size(); ++i) {
            const QRect r = controls[i]->geometry();
            EXPECT_TRUE(area.contains(r)) << maker << ": " << controls[i]->metaObject()->className() << " at "
                                          << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(r.intersects(controls[j]->geometry()))
                    << maker << ": " << controls[i]->metaObject()->className() << " at " << r.x() << "," << r.y()
                    << " overlaps " << controls[j]->metaObject()->className() << " at "
                    << controls[j]->geometry().x() << "," << controls[j]->geometry().y();
        }
        const QImage picture = form->grab().toImage();
        EXPECT_GE(picture.width(), client.width()) << maker;
        EXPECT_GE(picture.height(), client.height()) << maker;
        picture.save(QString::fromStdString(FreshPath(std::string(maker) + ".png")));
    }
};

TEST_F(EditorPictures, SoundIn) { Check("SoundIn", {342, 153}); }
TEST_F(EditorPictures, SoundOut) { Check("SoundOut", {342, 133}); }
TEST_F(EditorPictures, TestGen) { Check("TestGen", {182, 73}); }

} // namespace

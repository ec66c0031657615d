// The three editors a newcomer meets first, SoundIn, SoundOut and TestGen, laid out at their design
// sizes: every control inside the client area below the header, none over another. Their pictures go
// to the test output folder (modules-io/<test>/*.png) to be looked at.
#include "iotest.h"
#include "modules/generators/testgen.h"
#include "modules/io/soundin.h"
#include "modules/io/soundout.h"

#include <QImage>
#include <QSlider>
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

    // The maker's editor, shown; null (with a failure) when there is none.
    TContraptionForm* Shown(const char* maker)
    {
        TSkellingContraption* c = Make(maker);
        EXPECT_NE(c, nullptr) << maker;
        if (c == nullptr)
            return nullptr;
        c->ShowForm();
        auto* form = dynamic_cast<TContraptionForm*>(c->FormState->Form);
        EXPECT_NE(form, nullptr) << maker;
        if (form != nullptr)
            form->show();
        return form;
    }

    void Check(const char* maker, QSize client)
    {
        TContraptionForm* form = Shown(maker);
        ASSERT_NE(form, nullptr) << maker;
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

// Both track bars carry manual ticks at the two ends of their range only: below the groove there is
// a mark at its left end and one at its right end, and nothing between.
TEST_F(EditorPictures, TrackBarsHaveTicksAtBothEnds)
{
    for (const char* maker : {"SoundIn", "SoundOut"}) {
        TContraptionForm* form = Shown(maker);
        ASSERT_NE(form, nullptr) << maker;
        auto* bar = form->findChild<QSlider*>();
        ASSERT_NE(bar, nullptr) << maker;
        EXPECT_EQ(bar->tickPosition(), QSlider::TicksBelow) << maker;
        EXPECT_EQ(bar->tickInterval(), bar->maximum() - bar->minimum()) << maker;
        bar->setValue((bar->minimum() + bar->maximum()) / 2); // the thumb away from both ends
        const QImage img = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        img.save(QString::fromStdString(FreshPath(std::string(maker) + "-trackbar.png")));
        // The rows below the groove and the thumb: only the marks differ from the background there.
        const QRgb background = img.pixel(img.width() / 2, img.height() - 1);
        std::vector<int> columns;
        for (int x = 0; x < img.width(); ++x)
            for (int y = img.height() - 4; y < img.height(); ++y)
                if (img.pixel(x, y) != background) {
                    columns.push_back(x);
                    break;
                }
        ASSERT_FALSE(columns.empty()) << maker << ": no ticks drawn";
        EXPECT_LT(columns.front(), img.width() / 8) << maker;
        EXPECT_GT(columns.back(), img.width() * 7 / 8) << maker;
        for (int x : columns)
            EXPECT_TRUE(x < img.width() / 8 || x > img.width() * 7 / 8) << maker << ": a mark at " << x;
        TSkellingContraption* c = Made.back();
        Delete(c); // one SoundIn or SoundOut at a time
    }
}

TEST_F(EditorPictures, SoundIn) { Check("SoundIn", {342, 153}); }
TEST_F(EditorPictures, SoundOut) { Check("SoundOut", {342, 133}); }
// Widened from 182 for the frequency box's widest value.
TEST_F(EditorPictures, TestGen) { Check("TestGen", {200, 73}); }

} // namespace

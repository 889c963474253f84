// Text-image commands: blank text images, their font, colour, text and
// typewriter, and the wait until a text is shown. They act on the text of
// the current object's main image; without one they do nothing.

#include <array>
#include <charconv>
#include <string_view>

#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/command_dispatch.h"
#include "Src/runtime/command_support.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/image_commands.h"
#include "Src/runtime/runtime_services.h"

namespace bml_commands {

namespace {

constexpr int32_t kDefaultFontSize = 24;

// The number text of `setstringnum` and `addstringnum`: every character of
// the decimal number (with its "-") after a space, so that each pair takes
// one cell of the text image. Fits in the buffer for any int32.
class NumberText {
public:
    explicit NumberText(int32_t n) {
        std::array<char, 12> digits{};
        const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
        for (const char* c = digits.data(); c != end; ++c) {
            text_[size_++] = ' ';
            text_[size_++] = *c;
        }
    }
    std::string_view view() const { return {text_.data(), size_}; }

private:
    std::array<char, 24> text_{};
    size_t size_ = 0;
};

}  // namespace

int cmd_imgstring(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    return blankImage(node, BlankImage::Text);
}

int cmd_setfontsize(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        const int32_t size = attrInt(node, A::height);
        text->setFont(size != 0 ? size : kDefaultFontSize, 0);
    }
    return 0;
}

int cmd_setfontcolor(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        const int32_t red = attrInt(node, A::red);
        const int32_t green = attrInt(node, A::green);
        const int32_t blue = attrInt(node, A::blue);
        const auto rgb = static_cast<uint32_t>(red * 65536 + green * 256 + blue);
        text->setTextColor(rgb);
    }
    return 0;
}

int cmd_setstring(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->setText(node.word_.text());
    }
    return 0;
}

int cmd_addstring(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->addText(node.word_.text());
    }
    return 0;
}

int cmd_setstringnum(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->setText(NumberText(attrInt(node, A::num)).view());
    }
    return 0;
}

int cmd_addstringnum(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->addText(NumberText(attrInt(node, A::num)).view());
    }
    return 0;
}

int cmd_setstringwait(ExBulletML_Runtime& /*runtime*/, BulletML_Node& node) {
    if (TextImage* text = mainText()) {
        text->setInterval(attrInt(node, A::term));
    }
    return 0;
}

// Waits (2) while the typewriter has text left. Text already read (the
// text-skippable switch of the text block) and a fresh press of the decide
// key show the rest at the next refresh.
int cmd_waitdrawstring(ExBulletML_Runtime& /*runtime*/, BulletML_Node& /*node*/) {
    TextImage* text = mainText();
    if (text == nullptr || text->remaining() <= 0) {
        return 0;
    }
    const int32_t decide = patternRuntimeServices().decideKeyState();
    const bool freshPress = (decide & 1) != 0 && (decide & 2) == 0;
    if (freshPress || (gameInfo != nullptr && gameInfo->textSkippable_ != 0)) {
        text->showAll();
    }
    return 2;
}

}  // namespace bml_commands

#!/usr/bin/python3
"""Renders the compiled-in pictures (icons, splash screen, logo) in the palette
of the base style sheet; the splash screen shows the program's version, given
as the one argument. Run by `cmake --build <build> --target pictures` (with
Debian's python3-pil), which passes the project's version; the PNGs are
committed, so the build does not need this script."""
import os
import sys
from PIL import Image, ImageDraw, ImageFont

BLUE = (0x7C, 0x99, 0xFF, 255)
DARK_BLUE = (0x63, 0x7A, 0xFF, 255)
RED = (0xF4, 0x60, 0x60, 255)
WHITE = (255, 255, 255, 255)
GREY = (0x40, 0x40, 0x40, 255)
CLEAR = (0, 0, 0, 0)
SS = 4  # supersampling factor
HERE = os.path.dirname(os.path.abspath(__file__))
FONT_DIR = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"


def canvas(w, h, bg=CLEAR):
    img = Image.new("RGBA", (w * SS, h * SS), bg)
    return img, ImageDraw.Draw(img)


def save(img, w, h, name):
    img.resize((w, h), Image.LANCZOS).save(os.path.join(HERE, name))


def s(*v):
    return [x * SS for x in v]


def radio(checked):
    img, d = canvas(20, 20)
    d.ellipse(s(1, 1, 19, 19), outline=BLUE, width=2 * SS, fill=WHITE)
    if checked:
        d.ellipse(s(5.5, 5.5, 14.5, 14.5), fill=BLUE)
    return img


def checkbox(checked):
    img, d = canvas(20, 20)
    if checked:
        d.rounded_rectangle(s(1, 1, 19, 19), radius=3 * SS, fill=BLUE)
        d.line(s(5, 10, 8.5, 13.5, 15, 6.5), fill=WHITE, width=int(2.2 * SS), joint="curve")
    else:
        d.rounded_rectangle(s(1, 1, 19, 19), radius=3 * SS, outline=BLUE, width=2 * SS, fill=WHITE)
    return img


def arrow(up):
    img, d = canvas(22, 13)
    pts = [(7, 8.5), (11, 4.5), (15, 8.5)] if up else [(7, 4.5), (11, 8.5), (15, 4.5)]
    d.line([c * SS for p in pts for c in p], fill=BLUE, width=2 * SS, joint="curve")
    return img


def icon(draw_fn):
    img, d = canvas(64, 64)
    draw_fn(d)
    return img


def plus(d):
    d.ellipse(s(4, 4, 60, 60), fill=BLUE)
    d.rectangle(s(29, 16, 35, 48), fill=WHITE)
    d.rectangle(s(16, 29, 48, 35), fill=WHITE)


def minus(d):
    d.ellipse(s(4, 4, 60, 60), fill=RED)
    d.rectangle(s(16, 29, 48, 35), fill=WHITE)


def trash(d):
    d.rounded_rectangle(s(14, 20, 50, 58), radius=4 * SS, fill=RED)
    d.rectangle(s(10, 12, 54, 17), fill=RED)
    d.rectangle(s(25, 6, 39, 12), fill=RED)
    for x in (22, 30.5, 39):
        d.rectangle(s(x, 26, x + 3, 52), fill=WHITE)


def sheet(d, color=BLUE):
    d.polygon(s(12, 4, 42, 4, 54, 16, 54, 60, 12, 60), fill=color)
    d.polygon(s(42, 4, 54, 16, 42, 16), fill=WHITE)


def lines(d, x0, x1, ys, color=WHITE, w=3):
    for y in ys:
        d.rectangle(s(x0, y, x1, y + w), fill=color)


def forms1(d):
    sheet(d)
    lines(d, 19, 47, (24, 33, 42, 51))


def forms2(d):
    d.rounded_rectangle(s(4, 8, 40, 56), radius=3 * SS, fill=DARK_BLUE)
    d.rounded_rectangle(s(20, 4, 60, 60), radius=3 * SS, fill=BLUE)
    lines(d, 27, 53, (16, 26, 36, 46))


def blanks(d):
    d.rounded_rectangle(s(6, 10, 58, 54), radius=4 * SS, fill=BLUE)
    d.rectangle(s(13, 18, 33, 38), outline=WHITE, width=3 * SS)
    lines(d, 38, 51, (19, 28, 37))
    lines(d, 13, 51, (44,))


def blankedit(d):
    blanks(d)
    d.polygon(s(36, 54, 58, 32, 63, 37, 41, 59, 35, 60), fill=RED)


def export(d):
    sheet(d)
    d.rectangle(s(20, 28, 36, 36), fill=WHITE)
    d.polygon(s(34, 20, 48, 32, 34, 44), fill=WHITE)


def load(d):
    sheet(d)
    d.rectangle(s(29, 22, 37, 40), fill=WHITE)
    d.polygon(s(21, 38, 45, 38, 33, 52), fill=WHITE)


def save_icon(d):
    d.rounded_rectangle(s(6, 6, 58, 58), radius=5 * SS, fill=BLUE)
    d.rectangle(s(16, 6, 46, 24), fill=WHITE)
    d.rectangle(s(36, 10, 42, 20), fill=BLUE)
    d.rounded_rectangle(s(14, 34, 50, 54), radius=2 * SS, fill=WHITE)


def table(d):
    d.rounded_rectangle(s(4, 8, 60, 56), radius=4 * SS, fill=BLUE)
    d.rectangle(s(4, 8, 60, 20), fill=DARK_BLUE)
    for x in (22, 41):
        d.rectangle(s(x, 8, x + 2, 56), fill=WHITE)
    for y in (20, 32, 44):
        d.rectangle(s(4, y, 60, y + 2), fill=WHITE)


def text_box(d):
    d.rounded_rectangle(s(4, 10, 60, 54), radius=4 * SS, outline=BLUE, width=4 * SS, fill=WHITE)
    d.rectangle(s(18, 20, 46, 25), fill=BLUE)
    d.rectangle(s(29.5, 20, 34.5, 45), fill=BLUE)


def qr(d):
    d.rounded_rectangle(s(2, 2, 62, 62), radius=4 * SS, fill=WHITE)
    for x, y in ((6, 6), (38, 6), (6, 38)):
        d.rectangle(s(x, y, x + 20, y + 20), fill=BLUE)
        d.rectangle(s(x + 4, y + 4, x + 16, y + 16), fill=WHITE)
        d.rectangle(s(x + 7, y + 7, x + 13, y + 13), fill=BLUE)
    for x, y in ((38, 38), (46, 38), (38, 46), (54, 46), (46, 54), (54, 54), (30, 14), (30, 30), (14, 30)):
        d.rectangle(s(x, y, x + 6, y + 6), fill=BLUE)


def edit1(d):
    sheet(d)
    lines(d, 19, 40, (24, 33, 42))
    d.polygon(s(30, 56, 56, 30, 62, 36, 36, 62, 28, 63), fill=RED)
    d.polygon(s(28, 63, 30, 56, 36, 62), fill=GREY)


def printer(d):
    d.rectangle(s(18, 6, 46, 22), fill=BLUE)
    d.rounded_rectangle(s(4, 20, 60, 46), radius=5 * SS, fill=DARK_BLUE)
    d.ellipse(s(48, 26, 54, 32), fill=WHITE)
    d.rectangle(s(16, 36, 48, 60), fill=WHITE, outline=BLUE, width=3 * SS)
    lines(d, 22, 42, (44, 51), color=BLUE)


def font(size, weight="Regular"):
    return ImageFont.truetype(os.path.join(FONT_DIR, "Roboto-%s.ttf" % weight), size * SS)


def splash(version):
    w, h = 600, 340
    img, d = canvas(w, h, WHITE)
    d.rectangle(s(0, 0, w, 210), fill=BLUE)
    d.rectangle(s(0, 210, w, 216), fill=DARK_BLUE)
    # A diploma on its blank
    d.rounded_rectangle(s(40, 40, 170, 190), radius=6 * SS, fill=WHITE)
    d.rectangle(s(58, 64, 152, 70), fill=BLUE)
    for y in (88, 104, 120):
        d.rectangle(s(58, y, 152, y + 4), fill=(0xB8, 0xC7, 0xFF, 255))
    d.ellipse(s(120, 140, 156, 176), fill=RED)
    d.text(s(200, 64), "Velorix СПО", font=font(48, "Medium"), fill=WHITE)
    d.text(s(202, 130), "Реестр документов об образовании", font=font(18), fill=WHITE)
    d.text(s(40, 240), "Загрузка…", font=font(16), fill=GREY)
    d.text(s(40, 290), "Версия " + version, font=font(13), fill=(0x87, 0x87, 0x87, 255))
    save(img, w, h, "splash.png")


def logo():
    img, d = canvas(128, 128)
    d.rounded_rectangle(s(4, 4, 124, 124), radius=20 * SS, fill=BLUE)
    d.polygon(s(28, 32, 46, 32, 64, 84, 82, 32, 100, 32, 72, 100, 56, 100), fill=WHITE)
    d.ellipse(s(92, 88, 112, 108), fill=RED)
    save(img, 56, 56, "logo.png")


def separator():
    img, d = canvas(2, 32)
    d.rectangle(s(0, 4, 1, 28), fill=(0xB8, 0xC7, 0xFF, 255))
    save(img, 2, 32, "separator.png")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: render_pictures.py <version>")
    for name, img in (("radioButton", radio(False)), ("radioButtonCh", radio(True)),
                      ("checkBox", checkbox(False)), ("checkBoxCh", checkbox(True))):
        save(img, 20, 20, "res/%s.png" % name)
    save(arrow(True), 22, 13, "res/arrow_up.png")
    save(arrow(False), 22, 13, "res/arrow_down.png")
    for name, fn in (("plus", plus), ("minus", minus), ("trash", trash), ("forms1", forms1),
                     ("forms2", forms2), ("blanks", blanks), ("blankedit", blankedit),
                     ("export", export), ("load", load), ("save", save_icon), ("table", table),
                     ("text-box", text_box), ("qr", qr), ("edit1", edit1),
                     ("printer", printer)):
        save(icon(fn), 64, 64, "res/%s.png" % name)
    splash(sys.argv[1])
    logo()
    separator()

#!/usr/bin/env python3
"""Writes scanned-looking pages for the PDF size benchmark, with ImageMagick.

  letter_pages.py letters FOLDER COUNT   Page1.jpg..PageCOUNT.jpg: typed letters
                                         (letterhead, dense 11 pt body text, a
                                         signature) on tinted paper, with the
                                         words drawn in truth/PageN.txt
  letter_pages.py mixed FOLDER           Page1..Page4.jpg: a letter, a form with
                                         a small red stamp, a colour photo and
                                         a grey photo

Every page is 2550 x 3300 (letter at 300 dpi), blurred and noisy as a scanner
leaves it, JPEG quality 86 with a 300-dpi density. Fixed seeds: the same
arguments give the same files.
"""

import os
import random
import subprocess
import sys

WIDTH, HEIGHT = 2550, 3300
QUALITY = 86

WORDS = """
account action address advice agreement amount annual answer application
approval area arrangement attention balance bank basis benefit board branch
budget building business calendar capital carefully case change charge check
claim client closing committee company complete condition contract copy cost
council county court credit current customer date decision delivery
department deposit detail development director district document early
effect employee energy equipment estate evidence example expense experience
family federal figure final finance following form formal friday future
general government group half health history holder house income increase
information insurance interest invoice issue item january july june last
letter level licence limit local manager market material matter meeting
member method middle minimum month morning national notice number office
order owner package paper parcel part payment period permit person place
plan policy position possible premium present price private problem process
product program project property proposal public purchase quarter question
rate reason receipt record reference regard region regular remaining report
request required research result return review right river road salary
sample schedule school second section security service session share
shipment signed simple single small society special staff standard state
statement station street student subject summary supply support system
table terms thank third thursday total town trade transfer treasury tuesday
unit unless update value vehicle village water wednesday week welcome
within without work written year yours
""".split()

NAMES = ["Harriet Lindqvist", "Marcus Obregon", "Eleanor Whitcombe", "Tobias Renshaw",
         "Clara Montague", "Desmond Achterberg", "Imogen Castellane", "Rupert Fairholme"]
COMPANIES = ["Ashford Valley Water Board", "Northgate Mutual Insurance", "Kestrel Freight Limited",
             "Pembury County Council", "Halden and Pryce Solicitors", "Brightmoor Savings Bank"]
STREETS = ["Mill Lane", "Station Road", "Church Street", "Orchard Way", "High Street", "Quarry Hill"]
TOWNS = ["Westbury", "Oakhampton", "Linford", "Harrowdale", "Stonebridge", "Kelsey"]


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(7, 16))]
    if len(words) > 9:
        words[rng.randint(3, len(words) - 4)] += ","
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def wrap(text, limit):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > limit:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    if line:
        lines.append(line)
    return lines


class Page:
    """An MVG drawing and the words written on it."""

    def __init__(self):
        self.mvg = []
        self.words = []

    def text(self, x, y, line, font, size, fill="#1c1c26"):
        self.mvg += [f"font '{font}'", f"font-size {size}", f"fill '{fill}'", "stroke none",
                     f"text {x},{y} '{line}'"]
        self.words += line.split()

    def draw(self, *commands):
        self.mvg += list(commands)


def signature(page, rng, x, y, ink):
    # A scribble: one stroke of joined curves, loops in it as a hand makes them.
    points = [f"M {x},{y}"]
    for _ in range(rng.randint(6, 9)):
        x += rng.randint(40, 110)
        points.append(f"C {x - rng.randint(60, 140)},{y - rng.randint(40, 160)} "
                      f"{x + rng.randint(10, 60)},{y - rng.randint(20, 120)} "
                      f"{x},{y + rng.randint(-25, 35)}")
    page.draw("fill none", f"stroke '{ink}'", "stroke-width 5", "stroke-linecap round",
              f"path '{' '.join(points)}'", "stroke none")


def letter(rng, coloured=False):
    # A text letter is black ink on paper; a coloured one has a navy
    # letterhead and a blue-pen signature, which keep it a colour page.
    head = "#1f3a73" if coloured else "#1c1c26"
    pen = "#1d2a6b" if coloured else "#20202a"
    page = Page()
    serif = rng.random() < 0.6
    body = "DejaVu-Serif" if serif else "DejaVu-Sans"
    limit = 84 if serif else 80
    company = rng.choice(COMPANIES)
    page.text(300, 330, company, "DejaVu-Serif-Bold", 20, head)
    page.text(300, 400, f"{rng.randint(2, 98)} {rng.choice(STREETS)} {rng.choice(TOWNS)} "
              f"telephone {rng.randint(200, 899)} {rng.randint(1000, 9999)}", "DejaVu-Sans", 9, "#4a4a55")
    page.draw(f"stroke '{head}'", "stroke-width 4", "line 300,440 2250,440", "stroke none")
    y = 560
    for line in [f"{rng.randint(1, 28)} {rng.choice(['March', 'April', 'May', 'June'])} 2024",
                 rng.choice(NAMES), f"{rng.randint(2, 98)} {rng.choice(STREETS)}", rng.choice(TOWNS)]:
        page.text(300, y, line, body, 11)
        y += 57
    y += 57
    page.text(300, y, f"Dear {rng.choice(NAMES)},", body, 11)
    y += 90
    while y < 2800:
        paragraph = " ".join(sentence(rng) for _ in range(rng.randint(3, 6)))
        for line in wrap(paragraph, limit):
            if y >= 2850:
                break
            page.text(300, y, line, body, 11)
            y += 54
        y += 30
    page.text(300, y + 20, "Yours sincerely,", body, 11)
    signature(page, rng, 320, y + 190, pen)
    page.text(300, y + 290, rng.choice(NAMES), body, 11)
    return page


def form(rng):
    page = Page()
    page.text(300, 330, "Application for a parking permit", "DejaVu-Sans-Bold", 16)
    y = 480
    for label in ["Surname", "First names", "Address", "Town", "Vehicle registration",
                  "Make and model", "Date of birth", "Telephone", "Signed"]:
        page.text(300, y, label, "DejaVu-Sans", 10)
        page.draw("fill none", "stroke '#222222'", "stroke-width 3",
                  f"rectangle 900,{y - 50} 2250,{y + 20}", "stroke none")
        y += 150
    for row in range(8):
        page.text(300, y + 60 * row, sentence(rng), "DejaVu-Sans", 9)
    # The stamp: a red ring with a word in it, turned a little.
    page.draw("push graphic-context", "translate 1900,2900", f"rotate {rng.randint(-20, 20)}",
              "fill none", "stroke '#c8202a'", "stroke-width 7", "circle 0,0 0,130",
              "stroke-width 3", "circle 0,0 0,110", "stroke none", "fill '#c8202a'",
              "font 'DejaVu-Sans-Bold'", "font-size 9", "text -95,15 'RECEIVED'",
              "pop graphic-context")
    return page


def scan(args, output, seed, noise):
    """Runs convert on ARGS (which make the page) with a scanner's blur and
    noise, writing OUTPUT."""
    subprocess.run(["convert", *args, "-blur", "0x0.8", "-seed", str(seed), "-attenuate", str(noise),
                    "+noise", "Gaussian", "-type", "TrueColor", "-quality", str(QUALITY),
                    "-units", "PixelsPerInch", "-density", "300", output], check=True)


def paper(rng):
    top = rng.choice(["#f4ecd8", "#f2eee2", "#efe8d4"])
    bottom = rng.choice(["#ebe1c8", "#e8e2d2", "#e6dcc2"])
    return ["-size", f"{WIDTH}x{HEIGHT}", f"gradient:{top}-{bottom}", "-density", "300"]


def write_page(folder, number, page, rng, seed):
    scan([*paper(rng), "-draw", "\n".join(page.mvg)],
         os.path.join(folder, f"Page{number}.jpg"), seed, 0.15)


def letters(folder, count):
    os.makedirs(os.path.join(folder, "truth"), exist_ok=True)
    for n in range(1, count + 1):
        rng = random.Random(1000 + n)
        page = letter(rng)
        write_page(folder, n, page, rng, n)
        with open(os.path.join(folder, "truth", f"Page{n}.txt"), "w") as truth:
            truth.write(" ".join(page.words) + "\n")


def mixed(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(77)
    write_page(folder, 1, letter(rng), rng, 71)
    write_page(folder, 2, form(rng), rng, 72)
    shapes = ["-fill", "#d04a2a", "-draw", "circle 800,900 800,1400",
              "-fill", "#2a7fd0", "-draw", "rectangle 1300,1800 2200,2900",
              "-fill", "#f0c020", "-draw", "polygon 300,3000 1000,2000 1300,3100"]
    scan(["-size", f"{WIDTH}x{HEIGHT}", "-seed", "7", "plasma:darkgreen-skyblue", *shapes],
         os.path.join(folder, "Page3.jpg"), 73, 0.3)
    # A black-and-white photograph scanned in colour: grey, but for the
    # scanner's noise.
    scan(["-size", f"{WIDTH}x{HEIGHT}", "-seed", "8", "plasma:grey20-grey80", *shapes,
          "-colorspace", "Gray", "-colorspace", "sRGB"], os.path.join(folder, "Page4.jpg"), 74, 0.3)
    write_page(folder, 5, letter(rng, coloured=True), rng, 75)


def main(argv):
    if len(argv) == 4 and argv[1] == "letters":
        letters(argv[2], int(argv[3]))
    elif len(argv) == 3 and argv[1] == "mixed":
        mixed(argv[2])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

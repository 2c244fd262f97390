#!/usr/bin/python3
"""Writes a synthetic photo of a paper page (or card): a rendered text page warped by a known
homography onto a textured table, with a lighting gradient, noise and JPEG compression.

usage: scan_photo.py region IMAGE PHOTO x0 y0 x1 y1 TURNS   (prints the PSNR in dB)
       scan_photo.py cut IMAGE PHOTO x0 y0 x1 y1 x2 y2 x3 y3   (the PSNR in dB against the quad)
       scan_photo.py dark IMAGE y0 y1   (the share of pixels darker than 100 in those rows)
       scan_photo.py OUT.jpg WIDTH HEIGHT PAGE_W PAGE_H x0 y0 x1 y1 x2 y2 x3 y3 [SEED] [LABEL] [card [R,G,B [TABLE]]]
Corners are the page's top-left, top-right, bottom-right, bottom-left in photo pixels. The
flat page itself is written beside it as OUT.page.png. "card" makes an ID card instead: a dark
header band (blue unless R,G,B is given) across its top eighth, LABEL lettered in it in white
capitals about half the band high, and corners rounded as an ID-1 card's (3.18 of 53.98 mm).
The table is brown wood unless TABLE (R,G,B) gives its colour.
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont


def text_page(w, h, label):
    page = Image.new("RGB", (w, h), (246, 246, 243))
    draw = ImageDraw.Draw(page)
    font = ImageFont.load_default()
    draw.rectangle([w * 0.08, h * 0.06, w * 0.92, h * 0.14], fill=(30, 60, 140))
    draw.text((w * 0.1, h * 0.08), label, fill=(255, 255, 255), font=font)
    y = h * 0.2
    line = 0
    while y < h * 0.92:
        words = " ".join(["lorem", "ipsum", "dolor", "sit", "amet", "scan", "page"][(line + k) % 7] for k in range(12))
        draw.text((w * 0.08, y), words, fill=(20, 20, 20), font=font)
        y += max(14, h / 40)
        line += 1
    return page


def card_page(w, h, label, header):
    page = Image.new("RGB", (w, h), (236, 238, 232))
    draw = ImageDraw.Draw(page)
    font = ImageFont.load_default()
    band = round(h * 0.125)
    draw.rectangle([0, 0, w, band], fill=header)
    lettering = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", round(band * 0.62))
    left, top, right, bottom = draw.textbbox((0, 0), label, font=lettering)
    draw.text((w * 0.05 - left, (band - (bottom - top)) / 2 - top), label, fill=(250, 250, 250), font=lettering)
    draw.rectangle([w * 0.05, h * 0.2, w * 0.3, h * 0.88], fill=(150, 132, 120))
    for k in range(6):
        draw.text((w * 0.36, h * (0.22 + 0.1 * k)), "SURNAME GIVEN NAMES 0123", fill=(20, 20, 20), font=font)
    shape = Image.new("L", (w, h), 0)
    ImageDraw.Draw(shape).rounded_rectangle([0, 0, w - 1, h - 1], radius=round(h * 3.18 / 53.98), fill=255)
    return page, shape


def solve(src, dst):
    """Coefficients mapping dst points to src points (PIL's perspective transform)."""
    rows, rhs = [], []
    for (x, y), (u, v) in zip(dst, src):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y]); rhs.append(u)
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y]); rhs.append(v)
    return np.linalg.solve(np.array(rows, float), np.array(rhs, float))


def region_psnr(image, photo, box, turns):
    """PSNR of IMAGE against the box (fractions x0 y0 x1 y1) of PHOTO, turned clockwise."""
    out = Image.open(image).convert("RGB")
    src = Image.open(photo).convert("RGB")
    w, h = src.size
    ref = src.crop((round(box[0] * w), round(box[1] * h), round(box[2] * w), round(box[3] * h)))
    for _ in range(turns % 4):
        ref = ref.transpose(Image.ROTATE_270)
    ref = ref.resize(out.size, Image.BILINEAR)
    a = np.asarray(out, float)
    b = np.asarray(ref, float)
    mse = ((a - b) ** 2).mean()
    return 10 * np.log10(255 * 255 / max(mse, 1e-9))


def quad_psnr(image, photo, corners):
    """PSNR of IMAGE against the quad (photo pixels) of PHOTO mapped onto IMAGE's size."""
    out = Image.open(image).convert("RGB")
    w, h = out.size
    quad = list(zip(corners[0::2], corners[1::2]))
    coeffs = solve(quad, [(0, 0), (w, 0), (w, h), (0, h)])
    ref = Image.open(photo).convert("RGB").transform((w, h), Image.PERSPECTIVE, tuple(coeffs), Image.BICUBIC)
    mse = ((np.asarray(out, float) - np.asarray(ref, float)) ** 2).mean()
    return 10 * np.log10(255 * 255 / max(mse, 1e-9))


def dark_share(image, y0, y1):
    grey = np.asarray(Image.open(image).convert("L"), float)
    rows = grey[round(y0 * grey.shape[0]) : round(y1 * grey.shape[0])]
    return float((rows < 100).mean())


def main():
    if sys.argv[1] == "cut":
        print(f"{quad_psnr(sys.argv[2], sys.argv[3], [float(v) for v in sys.argv[4:12]]):.2f}")
        return
    if sys.argv[1] == "dark":
        print(f"{dark_share(sys.argv[2], float(sys.argv[3]), float(sys.argv[4])):.3f}")
        return
    if sys.argv[1] == "region":
        box = [float(v) for v in sys.argv[4:8]]
        print(f"{region_psnr(sys.argv[2], sys.argv[3], box, int(sys.argv[8])):.2f}")
        return
    out = sys.argv[1]
    w, h, pw, ph = (int(v) for v in sys.argv[2:6])
    corners = [float(v) for v in sys.argv[6:14]]
    seed = int(sys.argv[14]) if len(sys.argv) > 14 else 1
    label = sys.argv[15] if len(sys.argv) > 15 else "VORN SCAN TEST"
    rng = np.random.default_rng(seed)
    if len(sys.argv) > 16 and sys.argv[16] == "card":
        header = tuple(int(v) for v in sys.argv[17].split(",")) if len(sys.argv) > 17 else (28, 46, 104)
        page, shape = card_page(pw, ph, label, header)
    else:
        page, shape = text_page(pw, ph, label), Image.new("L", (pw, ph), 255)
    page.save(out + ".page.png")
    quad = list(zip(corners[0::2], corners[1::2]))
    coeffs = solve([(0, 0), (pw, 0), (pw, ph), (0, ph)], quad)
    warped = page.transform((w, h), Image.PERSPECTIVE, tuple(coeffs), Image.BICUBIC)
    mask = shape.transform((w, h), Image.PERSPECTIVE, tuple(coeffs), Image.BICUBIC)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    grain = 14 * np.sin(xx * 0.045 + 3 * np.sin(yy * 0.011)) + 6 * np.sin(yy * 0.31)
    tr, tg, tb = (int(v) for v in sys.argv[18].split(",")) if len(sys.argv) > 18 else (92, 64, 40)
    table = np.stack([tr + grain, tg + grain * 0.8, tb + grain * 0.5], axis=-1)
    m = np.asarray(mask, float)[..., None] / 255
    photo = np.asarray(warped, float) * m + table * (1 - m)
    light = 1.0 - 0.3 * (xx / w + yy / h)[..., None] / 2
    photo = photo * light + rng.normal(0, 4, photo.shape)
    Image.fromarray(np.clip(np.round(photo), 0, 255).astype(np.uint8)).save(out, quality=88)


if __name__ == "__main__":
    main()

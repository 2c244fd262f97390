"""Measures ID photos with OpenCV, independently of the program's face analysis.

A Haar face box spans roughly brow to mouth, not crown to chin, so the head is placed through a
portrait whose crown and chin rows were marked by hand. Haar's cascades find the face and the
eyes in the portrait and in the photo; the ratio of the two face boxes is a first estimate of
the photo's scale, good to about 10 %. That estimate is refined by matching the portrait's face
box, resized, against the photo (normalised cross-correlation, 0.25 % steps); the marked rows
then follow the matched face. The eye line is Haar's, measured in the photo itself.

usage: id_photo_measure.py PORTRAIT CROWN_Y CHIN_Y PHOTO...   (rows in the portrait's pixels)
prints one JSON object per photo: width, height, crownY, chinY, eyeY (photo pixels), the scale
estimates and the match score. A photo whose estimates disagree is refused.

The tilt of a photo's eye line: SIFT features of the portrait's face are matched in the photo,
a similarity (turn, scale, shift) is fitted to them with RANSAC, and the portrait's pupils,
marked by hand, are carried through it; the line between them is the photo's eye line. With
"mirror" the photo shows the portrait mirrored left to right.
usage: id_photo_measure.py tilt PORTRAIT LX LY RX RY FACE_X0 FACE_Y0 FACE_X1 FACE_Y1 PHOTO [mirror]
prints {"tilt": degrees (positive: the right eye lower), "inliers": matched features}.

A test portrait: PORTRAIT scaled, mirrored if asked, turned by ANGLE degrees (counter-clockwise
on screen) about the point (CX, CY) of the scaled picture, cut to the box X0 Y0 X1 Y1 (a box past
the picture repeats its edge), with a camera's noise of NOISE levels (standard deviation, 0 by
default) added, written as a JPEG.
usage: id_photo_measure.py turn PORTRAIT SCALE MIRROR ANGLE CX CY X0 Y0 X1 Y1 OUT [NOISE]

The corners of a photo, where levelling a turned portrait uncovers the picture's edge: how alike
neighbouring rows' fine detail is (see `streaks`) in the top strip's outer quarters (8 % of the
rows high, 24 % of the columns wide; the head lies between them) and in the two bottom corner
squares (12 % a side), and those squares' mean luma.
usage: id_photo_measure.py corners PHOTO
prints {"topLeftStreaks", "topRightStreaks", "bottomLeftStreaks", "bottomRightStreaks",
"bottomLeftLuma", "bottomRightLuma"}.
"""

import json
import math
import sys

import cv2
import numpy as np

CASCADES = "/usr/share/opencv4/haarcascades/"
FACES = cv2.CascadeClassifier(CASCADES + "haarcascade_frontalface_default.xml")
EYES = cv2.CascadeClassifier(CASCADES + "haarcascade_eye.xml")


def face_and_eyes(path):
    """The largest face with two eyes in its upper half: its box and the two eye centres."""
    grey = cv2.cvtColor(cv2.imread(path), cv2.COLOR_BGR2GRAY)
    height, width = grey.shape
    least = max(40, min(width, height) // 8)
    found = []
    for x, y, w, h in FACES.detectMultiScale(grey, scaleFactor=1.02, minNeighbors=6, minSize=(least, least)):
        upper = grey[y : y + h * 6 // 10, x : x + w]
        eyes = EYES.detectMultiScale(upper, scaleFactor=1.02, minNeighbors=6, minSize=(w // 10, w // 10), maxSize=(w // 3, w // 3))
        # Eyes sit in the upper middle of a Haar face box; hits on brows or hair lie above it.
        hits = [(ew, x + ex + ew / 2, y + ey + eh / 2) for ex, ey, ew, eh in eyes if 0.2 * h <= ey + eh / 2 <= 0.5 * h]
        # The largest hit on each side of the box's middle.
        left = max((c for c in hits if c[1] < x + w / 2), default=None)
        right = max((c for c in hits if c[1] >= x + w / 2), default=None)
        if left and right:
            found.append(((int(x), int(y), int(w), int(h)), left[1:], right[1:]))
    if not found:
        raise SystemExit(f"{path}: no face with two eyes found")
    return grey, max(found, key=lambda f: f[0][2])


def match(grey, template, around):
    """The scale near `around` at which `template` fits `grey` best: (score, scale, x, y)."""
    best = (-1.0, around, 0, 0)

    def at(scale):
        nonlocal best
        w, h = round(template.shape[1] * scale), round(template.shape[0] * scale)
        if w < 16 or h < 16 or w > grey.shape[1] or h > grey.shape[0]:
            return
        scores = cv2.matchTemplate(grey, cv2.resize(template, (w, h), interpolation=cv2.INTER_AREA), cv2.TM_CCOEFF_NORMED)
        _, score, _, (x, y) = cv2.minMaxLoc(scores)
        if score > best[0]:
            best = (score, scale, x, y)

    for step in range(-20, 21):
        at(around * (1 + step / 100))
    coarse = best[1]
    for step in range(-4, 5):
        at(coarse * (1 + step / 400))
    return best


def tilt(portrait, pupils, face, photo, mirror):
    source = cv2.imread(portrait, cv2.IMREAD_GRAYSCALE)
    width = source.shape[1]
    mask = np.zeros_like(source)
    x0, y0, x1, y1 = face
    mask[y0:y1, x0:x1] = 255
    (lx, ly), (rx, ry) = pupils
    if mirror:
        source, mask = cv2.flip(source, 1), cv2.flip(mask, 1)
        # The right pupil becomes the left one, at the mirrored column.
        (lx, ly), (rx, ry) = (width - 1 - rx, ry), (width - 1 - lx, ly)
    target = cv2.imread(photo, cv2.IMREAD_GRAYSCALE)
    sift = cv2.SIFT_create()
    ks, ds = sift.detectAndCompute(source, mask)
    kt, dt = sift.detectAndCompute(target, None)
    pairs = [a for a, b in cv2.BFMatcher().knnMatch(ds, dt, k=2) if a.distance < 0.75 * b.distance]
    if len(pairs) < 12:
        raise SystemExit(f"{photo}: only {len(pairs)} features of the portrait's face found")
    src = np.float32([ks[p.queryIdx].pt for p in pairs])
    dst = np.float32([kt[p.trainIdx].pt for p in pairs])
    similarity, inliers = cv2.estimateAffinePartial2D(src, dst, method=cv2.RANSAC, ransacReprojThreshold=3)
    if similarity is None or int(inliers.sum()) < 12:
        raise SystemExit(f"{photo}: no consistent map of the portrait's face")
    (ax, ay), (bx, by) = cv2.transform(np.float32([[(lx, ly), (rx, ry)]]), similarity)[0]
    return {"tilt": math.degrees(math.atan2(by - ay, bx - ax)), "inliers": int(inliers.sum())}


def turn(portrait, scale, mirror, angle, centre, box, out, noise=0.0):
    image = cv2.imread(portrait)
    image = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
    if mirror:
        image = cv2.flip(image, 1)
    x0, y0, x1, y1 = box
    turned = cv2.getRotationMatrix2D(centre, angle, 1)
    turned[0, 2] -= x0
    turned[1, 2] -= y0
    image = cv2.warpAffine(image, turned, (x1 - x0, y1 - y0), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REPLICATE)
    if noise > 0:
        grain = np.random.default_rng(7).normal(0, noise, image.shape)
        image = np.clip(np.round(image + grain), 0, 255).astype(np.uint8)
    cv2.imwrite(out, image, [cv2.IMWRITE_JPEG_QUALITY, 95])


def streaks(grey):
    """How alike neighbouring rows' fine detail is: the mean product of each row's detail (the
    row less its 9 px running mean) with the next row's. Grain gives little, streaks repeated from
    one row of pixels nearly the detail's own power."""
    smooth = cv2.blur(grey, (9, 1), borderType=cv2.BORDER_REFLECT)
    detail = grey - smooth
    return float((detail[:-1] * detail[1:]).mean())


def corners(photo):
    grey = cv2.imread(photo, cv2.IMREAD_GRAYSCALE).astype(float)
    height, width = grey.shape
    strip, wide, side = round(0.08 * height), round(0.24 * width), round(0.12 * width)
    return {
        "topLeftStreaks": streaks(grey[:strip, :wide]),
        "topRightStreaks": streaks(grey[:strip, width - wide :]),
        "bottomLeftStreaks": streaks(grey[height - side :, :side]),
        "bottomRightStreaks": streaks(grey[height - side :, width - side :]),
        "bottomLeftLuma": float(grey[height - side :, :side].mean()),
        "bottomRightLuma": float(grey[height - side :, width - side :].mean()),
    }


def main():
    if sys.argv[1] == "corners":
        print(json.dumps(corners(sys.argv[2])))
        return
    if sys.argv[1] == "tilt":
        a = sys.argv[2:]
        numbers = [float(v) for v in a[1:5]]
        face = [int(v) for v in a[5:9]]
        print(json.dumps(tilt(a[0], (numbers[:2], numbers[2:]), face, a[9], len(a) > 10 and a[10] == "mirror")))
        return
    if sys.argv[1] == "turn":
        a = sys.argv[2:]
        box = [int(v) for v in a[6:10]]
        turn(a[0], float(a[1]), a[2] == "mirror", float(a[3]), (float(a[4]), float(a[5])), box, a[10], float(a[11]) if len(a) > 11 else 0.0)
        return
    portrait, crown, chin, photos = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
    source, (box, left, right) = face_and_eyes(portrait)
    x, y, w, h = box
    template = source[y : y + h, x : x + w]
    for photo in photos:
        grey, (pbox, pleft, pright) = face_and_eyes(photo)
        by_box = pbox[3] / h
        score, scale, mx, my = match(grey, template, by_box)
        if score < 0.7 or abs(by_box / scale - 1) > 0.12:
            raise SystemExit(f"{photo}: no match of the portrait's face (score {score:.2f}, scale {scale:.3f} against {by_box:.3f})")
        eye_y = (pleft[1] + pright[1]) / 2
        print(json.dumps({
            "photo": photo,
            "width": grey.shape[1],
            "height": grey.shape[0],
            "crownY": my + (crown - y) * scale,
            "chinY": my + (chin - y) * scale,
            "eyeY": eye_y,
            "matchedEyeY": my + ((left[1] + right[1]) / 2 - y) * scale,
            "scaleByBox": by_box,
            "scale": scale,
            "score": score,
        }))


if __name__ == "__main__":
    main()

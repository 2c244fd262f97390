#!/usr/bin/python3
"""The native floor of Compress image's size-limit search on one photo.

The web view encodes JPEG with libjpeg-turbo (4:2:0, optimised Huffman tables, quality in whole
percent). This takes the same steps at full size with the same library: one decode, then the
encodings of the quality search (0.92, 0.3, then six bisections; a quality that rounds to one
already made is not encoded again). It prints the time of the decode and the encodings in
milliseconds (Python's start-up left out) and the qualities it encoded.

usage: bench/jpeg_search_floor.py photo.jpg budget-bytes
"""
import io
import sys
import time

from PIL import Image

HIGH, LOW, STEPS = 0.92, 0.3, 6


def search(image, budget):
    sizes = {}

    def size_at(quality):
        setting = int(quality * 100 + 0.5)
        if setting not in sizes:
            out = io.BytesIO()
            image.save(out, "JPEG", quality=setting, optimize=True, subsampling="4:2:0")
            sizes[setting] = out.tell()
        return sizes[setting]

    if size_at(HIGH) <= budget or size_at(LOW) > budget:
        return sizes
    low, high = LOW, HIGH
    for _ in range(STEPS):
        middle = (low + high) / 2
        if size_at(middle) <= budget:
            low = middle
        else:
            high = middle
    return sizes


def main():
    path, budget = sys.argv[1], int(sys.argv[2])
    start = time.perf_counter()
    image = Image.open(path)
    image.load()
    sizes = search(image, budget)
    elapsed = (time.perf_counter() - start) * 1000
    print(f"{elapsed:.1f} {','.join(str(q) for q in sizes)}")


if __name__ == "__main__":
    main()

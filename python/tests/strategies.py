"""Hypothesis strategies for the tests: spaces of 1 to 6 dimensions and 1 to 100 bits per coordinate, points
drawn so that boxes hold some of them and some repeat, boxes, and values."""

from hypothesis import strategies as st

# The widths where the forms change (byte and word boundaries) come up often, any other width too.
widths = st.one_of(st.sampled_from([1, 7, 8, 9, 16, 31, 32, 33, 63, 64, 65, 100]), st.integers(1, 100))
spaces = st.lists(widths, min_size=1, max_size=6)
values = st.integers(-2**31, 2**31 - 1)


def coordinates(width):
    top = (1 << width) - 1
    # Crowds at both ends of the range make boxes that hold points; the whole range makes the rest.
    return st.one_of(st.integers(0, min(top, 7)), st.integers(max(0, top - 7), top), st.integers(0, top))


def points(bits):
    return st.tuples(*[coordinates(width) for width in bits])


@st.composite
def point_lists(draw, bits, min_size=0, max_size=60):
    """Points with repeats: some are drawn again from a small pool."""
    pool = draw(st.lists(points(bits), min_size=1, max_size=5))
    return draw(st.lists(st.one_of(points(bits), st.sampled_from(pool)), min_size=min_size, max_size=max_size))


def boxes(bits):
    """(low, high) with low <= high in every coordinate."""
    return st.tuples(points(bits), points(bits)).map(
        lambda corners: (tuple(map(min, *corners)), tuple(map(max, *corners))))

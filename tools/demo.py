"""What vorn_delta answers today, one section per function."""

import pathlib

import vorn_delta

ROOT = pathlib.Path(__file__).resolve().parent.parent
TRUSTED_KEY_FILE = ROOT / "keys" / "trusted_key.pub"


def abbreviate(value, width=64):
    """repr(value), shortened in the middle when it is long."""
    text = repr(value)
    if len(text) <= width:
        return text
    keep = (width - 5) // 2
    return f"{text[:keep]} ... {text[-keep:]}"


def heading(title):
    print()
    print(title)
    print("-" * len(title))


def show(label, value, answer):
    print(f"  {label:<28} {abbreviate(value):<66} -> {answer!r}")


def valid_key_section():
    heading("valid_key(source): is this text exactly the trusted public key?")
    trusted = TRUSTED_KEY_FILE.read_bytes().decode("utf-8")
    print(f"  (the key line committed in {TRUSTED_KEY_FILE.relative_to(ROOT)}, byte for byte,")
    print("   final newline included; a build with a key of its own answers for that one)")
    cases = [
        ("the trusted key text", trusted),
        ("without the final newline", trusted.removesuffix("\n")),
        ("with an extra newline", trusted + "\n"),
        ("with a trailing space", trusted.replace("\n", " \n")),
        ("with another comment", " ".join(trusted.split()[:2]) + " someone else\n"),
        ("in upper case", trusted.upper()),
        ("empty", ""),
        ("the key text 10,000 times", trusted * 10_000),
    ]
    for label, text in cases:
        show(label, text, vorn_delta.valid_key(text))
    show("the trusted text, by keyword", trusted, vorn_delta.valid_key(source=trusted))


def argument_errors_section():
    heading("Bad calls raise; content never does")
    calls = [
        ("valid_key(b'...')", lambda: vorn_delta.valid_key(TRUSTED_KEY_FILE.read_bytes())),
        ("valid_key()", lambda: vorn_delta.valid_key()),
        ("valid_key('\\udc80')", lambda: vorn_delta.valid_key("\udc80")),
    ]
    for label, call in calls:
        try:
            call()
        except Exception as error:
            notes = "".join(f" [{note}]" for note in getattr(error, "__notes__", []))
            print(f"  {label:<28} raises {type(error).__name__}: {error}{notes}")


def main():
    print(f"vorn_delta from {vorn_delta.__file__}")
    print(f"__all__ = {vorn_delta.__all__}")
    valid_key_section()
    argument_errors_section()


if __name__ == "__main__":
    main()

"""Binding and conversion of the arguments of both functions."""

import pytest

import vorn_delta


def call(name, args, kwargs):
    return getattr(vorn_delta, name)(*args, **kwargs)


# (function, positional arguments, keyword arguments, message)
BINDING_ERRORS = [
    ("valid_key", ("a", "b"), {}, "valid_key() takes 1 positional argument but 2 were given"),
    # The positional count is checked before any keyword is looked at.
    ("valid_key", ("a", "b"), {"src": 1}, "valid_key() takes 1 positional argument but 2 were given"),
    (
        "valid_signature",
        ("a", b"", b"", b""),
        {},
        "valid_signature() takes 3 positional arguments but 4 were given",
    ),
    ("valid_key", (), {"src": "a"}, "valid_key() got an unexpected keyword argument 'src'"),
    ("valid_key", (), {"Source": "a"}, "valid_key() got an unexpected keyword argument 'Source'"),
    ("valid_key", (), {"\udc80": "a"}, "valid_key() got an unexpected keyword argument '\udc80'"),
    ("valid_key", ("a",), {"source": "a"}, "valid_key() got multiple values for argument 'source'"),
    (
        "valid_signature",
        ("a", b"", b""),
        {"message": b""},
        "valid_signature() got multiple values for argument 'message'",
    ),
    # Keywords are examined in the order given; the first problem is reported.
    (
        "valid_signature",
        ("a",),
        {"source": "a", "bogus": 1},
        "valid_signature() got multiple values for argument 'source'",
    ),
    (
        "valid_signature",
        ("a",),
        {"bogus": 1, "source": "a"},
        "valid_signature() got an unexpected keyword argument 'bogus'",
    ),
    # Binding finishes before any conversion: the wrong type is never seen.
    ("valid_key", (None,), {"src": 1}, "valid_key() got an unexpected keyword argument 'src'"),
    ("valid_key", (), {}, "valid_key() missing 1 required positional argument: 'source'"),
    (
        "valid_signature",
        ("a",),
        {},
        "valid_signature() missing 2 required positional arguments: 'message' and 'pem'",
    ),
    (
        "valid_signature",
        (),
        {},
        "valid_signature() missing 3 required positional arguments: 'source', 'message', and 'pem'",
    ),
    (
        "valid_signature",
        (),
        {"message": b""},
        "valid_signature() missing 2 required positional arguments: 'source' and 'pem'",
    ),
    (
        "valid_signature",
        ("a", b""),
        {},
        "valid_signature() missing 1 required positional argument: 'pem'",
    ),
]


@pytest.mark.parametrize("name, args, kwargs, message", BINDING_ERRORS)
def test_binding_errors(capfd, name, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        call(name, args, kwargs)
    assert type(raised.value) is TypeError
    assert str(raised.value) == message
    assert not hasattr(raised.value, "__notes__")
    assert capfd.readouterr() == ("", "")


class Holder:
    class Inner:
        pass


# (function, positional arguments, keyword arguments, message, parameter in the note)
TYPE_ERRORS = [
    ("valid_key", (1,), {}, "'int' object is not an instance of 'str'", "source"),
    ("valid_key", (None,), {}, "'None' is not an instance of 'str'", "source"),
    ("valid_key", (b"ssh-ed25519",), {}, "'bytes' object is not an instance of 'str'", "source"),
    ("valid_key", (), {"source": 1.5}, "'float' object is not an instance of 'str'", "source"),
    # The qualified name of the argument's type.
    ("valid_key", (Holder.Inner(),), {}, "'Holder.Inner' object is not an instance of 'str'", "source"),
    ("valid_signature", ("", "m", b""), {}, "'str' object is not an instance of 'bytes'", "message"),
    ("valid_signature", ("", b"", "p"), {}, "'str' object is not an instance of 'bytes'", "pem"),
    (
        "valid_signature",
        ("", b"", bytearray(b"")),
        {},
        "'bytearray' object is not an instance of 'bytes'",
        "pem",
    ),
    (
        "valid_signature",
        ("", memoryview(b""), b""),
        {},
        "'memoryview' object is not an instance of 'bytes'",
        "message",
    ),
    ("valid_signature", ("", None, b""), {}, "'None' is not an instance of 'bytes'", "message"),
    ("valid_signature", (b"", b"", b""), {}, "'bytes' object is not an instance of 'str'", "source"),
    # Conversions run in parameter order and the first failure ends the call.
    ("valid_signature", (1, "m", None), {}, "'int' object is not an instance of 'str'", "source"),
    ("valid_signature", ("", "m", None), {}, "'str' object is not an instance of 'bytes'", "message"),
    (
        "valid_signature",
        (),
        {"pem": None, "message": "m", "source": 1},
        "'int' object is not an instance of 'str'",
        "source",
    ),
    (
        "valid_signature",
        (),
        {"pem": bytearray(), "message": b"", "source": ""},
        "'bytearray' object is not an instance of 'bytes'",
        "pem",
    ),
]


@pytest.mark.parametrize("name, args, kwargs, message, parameter", TYPE_ERRORS)
def test_conversion_type_errors(capfd, name, args, kwargs, message, parameter):
    with pytest.raises(TypeError) as raised:
        call(name, args, kwargs)
    assert type(raised.value) is TypeError
    assert str(raised.value) == message
    assert raised.value.__notes__ == [f"while processing '{parameter}'"]
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "name, args",
    [
        ("valid_key", ("\udc80",)),
        ("valid_key", ("ssh-ed25519 AAAA \ud800 comment\n",)),
        ("valid_signature", ("\udfff", b"", b"")),
        # The source is converted first, so the bad message is never looked at.
        ("valid_signature", ("\ud800", "not bytes", b"")),
    ],
)
def test_lone_surrogate_raises_the_interpreters_error_with_a_note(capfd, name, args):
    with pytest.raises(UnicodeEncodeError) as raised:
        call(name, args, {})
    error = raised.value
    assert type(error) is UnicodeEncodeError
    assert (error.encoding, error.reason, error.object) == ("utf-8", "surrogates not allowed", args[0])
    assert error.__notes__ == ["while processing 'source'"]
    assert capfd.readouterr() == ("", "")


class Text(str):
    def __str__(self):
        return "something else"


class Data(bytes):
    def __bytes__(self):
        return b"something else"


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("", b"", b""), {}),
        ((), {"source": "", "message": b"", "pem": b""}),
        ((), {"pem": b"", "source": "", "message": b""}),
        (("",), {"pem": b"", "message": b""}),
        ((Text("\0"), Data(b"\0"), Data(b"")), {}),
        (("ssh-ed25519\0AAAA", b"\0" * 10, b"-----BEGIN\0"), {}),
    ],
)
def test_accepted_arguments_reach_the_signature_check(args, kwargs):
    assert vorn_delta.valid_signature(*args, **kwargs) is False

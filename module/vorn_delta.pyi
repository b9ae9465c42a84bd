"""Checks of a trusted public key and of SSH signatures; both answer with a bool."""

__all__ = ["valid_signature", "valid_key"]

def valid_signature(source: str, message: bytes, pem: bytes) -> bool:
    """Whether `pem`, an armored SSH signature, proves that the holder of the
    public key on the line `source` signed `message` under the module's
    signature namespace."""

def valid_key(source: str) -> bool:
    """Whether `source` is exactly the text of the trusted public key."""

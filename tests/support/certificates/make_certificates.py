#!/usr/bin/env python3
"""Writes the test certificates beside this script (run by hand; the outputs are kept in the repository).

Each certificate is DER ("<name>.cer"); the keys are not kept. Dates are fixed so that tests can move the
manual clock (2025-01-01T12:00:00Z by default) around them.
"""
import datetime
import pathlib

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

HERE = pathlib.Path(__file__).resolve().parent
UTC = datetime.timezone.utc


def name(cn, org="Valdrik Systems Test"):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, org), x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def key_usage(**bits):
    fields = dict(digital_signature=False, content_commitment=False, key_encipherment=False, data_encipherment=False,
                  key_agreement=False, key_cert_sign=False, crl_sign=False, encipher_only=False, decipher_only=False)
    fields.update(bits)
    return x509.KeyUsage(**fields)


def write(file, subject, issuer, key, signer, serial, start, end, extensions):
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
               .serial_number(serial).not_valid_before(start).not_valid_after(end))
    for ext, critical in extensions:
        builder = builder.add_extension(ext, critical=critical)
    cert = builder.sign(signer, hashes.SHA256())
    (HERE / file).write_bytes(cert.public_bytes(serialization.Encoding.DER))
    return cert


def main():
    d = lambda *a: datetime.datetime(*a, tzinfo=UTC)
    ec_key = lambda: ec.generate_private_key(ec.SECP256R1())
    code = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CODE_SIGNING])

    k = ec_key()
    write("codesign.cer", name("Valdrik Test Code Signing"), name("Valdrik Test Code Signing"), k, k, 0x0A1B2C3D,
          d(2020, 1, 1), d(2099, 12, 31, 23, 59, 59),
          [(key_usage(digital_signature=True), True), (code, False)])

    k = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    write("tlsclient.cer", name("Valdrik Test Client"), name("Valdrik Test Client"), k, k, 0x1234,
          d(2020, 1, 1), d(2099, 12, 31),
          [(key_usage(digital_signature=True, key_encipherment=True), True),
           (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH]), False)])

    k = ec_key()
    write("noeku.cer", name("Valdrik Test Any Purpose"), name("Valdrik Test Any Purpose"), k, k, 0x77,
          d(2020, 1, 1), d(2099, 12, 31), [])

    k = ec_key()
    write("expired.cer", name("Valdrik Test Expired"), name("Valdrik Test Expired"), k, k, 0x0100,
          d(2020, 1, 1), d(2024, 12, 31, 12, 0, 0), [(code, False)])

    k = ec_key()
    write("notyet.cer", name("Valdrik Test Future"), name("Valdrik Test Future"), k, k, 0x0101,
          d(2090, 1, 1), d(2099, 12, 31), [(code, False)])

    ca_key = ec_key()
    write("ca.cer", name("Valdrik Test Root CA"), name("Valdrik Test Root CA"), ca_key, ca_key, 0x01,
          d(2020, 1, 1), d(2099, 12, 31),
          [(x509.BasicConstraints(ca=True, path_length=None), True),
           (key_usage(key_cert_sign=True, crl_sign=True), True)])

    k = ec_key()
    write("leaf.cer", name("Valdrik Test Leaf"), name("Valdrik Test Root CA"), k, ca_key, 0x00FF00,
          d(2020, 1, 1), d(2099, 12, 31),
          [(x509.BasicConstraints(ca=False, path_length=None), True),
           (key_usage(digital_signature=True, content_commitment=True, decipher_only=True, key_agreement=True), True),
           (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CODE_SIGNING, ExtendedKeyUsageOID.EMAIL_PROTECTION]), False)])


if __name__ == "__main__":
    main()

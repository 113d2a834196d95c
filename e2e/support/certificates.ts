// Certificates made with the openssl tool at run time, for services that
// speak TLS: a test CA and a server certificate it signed, and self-signed
// ones. Nothing here is kept after the test's folder is removed.
import { execFileSync } from 'node:child_process'
import { createHash, X509Certificate } from 'node:crypto'
import { readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export interface CertificateFiles {
  cert: string
  key: string
  /** SHA-256 of the DER form, "AB:CD:…", as the host shows it. */
  fingerprint: string
  /** SHA-256 of the public key (SubjectPublicKeyInfo), Base64, as chromium's SPKI list takes it. */
  spki: string
}

function openssl(args: string[]): void {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] })
}

function describe(cert: string, key: string): CertificateFiles {
  const x509 = new X509Certificate(readFileSync(cert))
  const spki = createHash('sha256').update(x509.publicKey.export({ type: 'spki', format: 'der' })).digest('base64')
  return { cert, key, fingerprint: x509.fingerprint256, spki }
}

/** A self-signed certificate for `altNames` (e.g. "IP:127.0.0.1"). */
export function selfSigned(folder: string, name: string, altNames: string[]): CertificateFiles {
  const cert = join(folder, `${name}.pem`), key = join(folder, `${name}.key`)
  openssl([
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '30',
    '-subj', `/CN=${name}`, '-addext', `subjectAltName=${altNames.join(',')}`, '-keyout', key, '-out', cert,
  ])
  return describe(cert, key)
}

export interface TestCa extends CertificateFiles {
  /** A server certificate signed by this CA for `altNames`. */
  issue(name: string, altNames: string[]): CertificateFiles
}

export function makeCa(folder: string): TestCa {
  const ca = selfSigned(folder, 'lumeno-test-ca', ['DNS:lumeno-test-ca'])
  // The CA's own certificate needs the CA constraint to sign others.
  openssl([
    'req', '-x509', '-key', ca.key, '-days', '30', '-subj', '/CN=Lumeno Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign', '-out', ca.cert,
  ])
  const root = describe(ca.cert, ca.key)
  return {
    ...root,
    issue(name, altNames) {
      const key = join(folder, `${name}.key`), csr = join(folder, `${name}.csr`), cert = join(folder, `${name}.pem`)
      const ext = join(folder, `${name}.ext`)
      writeFileSync(ext, `subjectAltName=${altNames.join(',')}\nextendedKeyUsage=serverAuth\n`)
      openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', `/CN=${name}`, '-keyout', key, '-out', csr])
      openssl(['x509', '-req', '-in', csr, '-CA', root.cert, '-CAkey', root.key, '-CAcreateserial', '-days', '30', '-extfile', ext, '-out', cert])
      return describe(cert, key)
    },
  }
}

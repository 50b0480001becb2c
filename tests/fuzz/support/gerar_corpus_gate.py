#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_gate: small invoices signed with a key made for the run and
thrown away (the gate, asked for no row and no company, checks the signature against the
certificate the text carries), in the shapes the gate accepts and beside them the faults it
must refuse. Needs only openssl. Usage: gerar_corpus_gate.py [folder [seed ...]]: with seed
names, only those are written (the others keep the key they were signed with)."""
import base64
import hashlib
import os
import subprocess
import sys
import tempfile

NS_NFE = "http://www.portalfiscal.inf.br/nfe"
NS_DSIG = "http://www.w3.org/2000/09/xmldsig#"
C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"
CHAVE = "35260111222333000181550010000000421000000011"
DECLARACAO = '<?xml version="1.0" encoding="UTF-8"?>'


def openssl(*args, entrada=None):
    return subprocess.run(["openssl", *args], input=entrada, capture_output=True, check=True).stdout


def inf_nfe(xmlns, nome, tp_amb="<tpAmb>2</tpAmb>"):
    # Written in canonical form already (attributes in order, no empty elements), so that
    # the digest is of these very characters.
    return (f'<infNFe{xmlns} Id="NFe{CHAVE}" versao="4.00"><ide><cUF>35</cUF><nNF>42</nNF><serie>1</serie>'
            f'<mod>55</mod><dhEmi>2026-01-15T10:20:30-03:00</dhEmi><tpNF>1</tpNF>{tp_amb}</ide>'
            f'<emit><CNPJ>11222333000181</CNPJ><xNome>{nome}</xNome><IE>123456789</IE></emit>'
            f'<dest><CNPJ>11222333000181</CNPJ></dest><total><ICMSTot><vNF>500.00</vNF></ICMSTot></total></infNFe>')


def signed_info(xmlns, digest):
    vazio = (lambda nome, alg: f'<{nome} Algorithm="{alg}"></{nome}>')
    return (f'<SignedInfo{xmlns}>' + vazio("CanonicalizationMethod", C14N) +
            vazio("SignatureMethod", NS_DSIG + "rsa-sha1") + f'<Reference URI="#NFe{CHAVE}"><Transforms>' +
            vazio("Transform", NS_DSIG + "enveloped-signature") + vazio("Transform", C14N) + '</Transforms>' +
            vazio("DigestMethod", NS_DSIG + "sha1") + f'<DigestValue>{digest}</DigestValue></Reference></SignedInfo>')


def nfe_assinada(pasta, nome, **campos):
    digest = base64.b64encode(hashlib.sha1(inf_nfe(f' xmlns="{NS_NFE}"', nome, **campos).encode()).digest()).decode()
    canonico = signed_info(f' xmlns="{NS_DSIG}"', digest).encode()
    valor = base64.b64encode(openssl("dgst", "-sha1", "-sign", os.path.join(pasta, "chave.pem"), entrada=canonico))
    der = openssl("x509", "-in", os.path.join(pasta, "cert.pem"), "-outform", "DER")
    assinatura = (f'<Signature xmlns="{NS_DSIG}">' + signed_info("", digest) +
                  f'<SignatureValue>{valor.decode()}</SignatureValue><KeyInfo><X509Data><X509Certificate>'
                  f'{base64.b64encode(der).decode()}</X509Certificate></X509Data></KeyInfo></Signature>')
    return f'<NFe xmlns="{NS_NFE}">' + inf_nfe("", nome, **campos) + assinatura + '</NFe>', digest


def protocolo(digest, tp_amb="2", c_stat="100", atributos=""):
    return (f'<protNFe versao="4.00"><infProt{atributos}><tpAmb>{tp_amb}</tpAmb><verAplic>SP</verAplic>'
            f'<chNFe>{CHAVE}</chNFe>'
            f'<dhRecbto>2026-01-15T10:21:00-03:00</dhRecbto><nProt>135260000000042</nProt>'
            f'<digVal>{digest}</digVal><cStat>{c_stat}</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe>')


def proc(conteudo, atributos=""):
    return f'<nfeProc versao="4.00" xmlns="{NS_NFE}"{atributos}>{conteudo}</nfeProc>'


def main():
    destino = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus", "gate")
    os.makedirs(destino, exist_ok=True)
    with tempfile.TemporaryDirectory() as pasta:
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                "/CN=EMPRESA TESTE LTDA:11222333000181", "-keyout", os.path.join(pasta, "chave.pem"),
                "-out", os.path.join(pasta, "cert.pem"))
        nfe, digest = nfe_assinada(pasta, "EMPRESA TESTE LTDA")
        acentuada, digest_acentuada = nfe_assinada(pasta, "EMPRESA ÁGUA LTDA")
        sem_ambiente, digest_sem_ambiente = nfe_assinada(pasta, "EMPRESA TESTE LTDA", tp_amb="")
        com_euro, digest_euro = nfe_assinada(pasta, "EMPRESA € LTDA")
    completa = proc(nfe + protocolo(digest))
    sem_declaracao = completa
    sementes = {
        "nfeproc.xml": DECLARACAO + completa,
        "nfe-sem-protocolo.xml": DECLARACAO + nfe,
        "comentarios-e-estilo.xml": DECLARACAO + '\n<?xml-stylesheet type="text/xsl" href="danfe.xsl"?>\n'
                                    '<!-- emitida pelo ERP -->\n' + completa + '\n<!-- fim -->\n',
        "sem-declaracao.xml": sem_declaracao,
        "acentos-utf8.xml": DECLARACAO + proc(acentuada + protocolo(digest_acentuada)),
        "acentos-nome-html.xml": DECLARACAO + proc(acentuada.replace("ÁGUA", "&Aacute;GUA") +
                                                   protocolo(digest_acentuada)),
        # What the gate must refuse.
        "instrucao-no-nfeproc.xml": completa.replace("<NFe ", "<?nota <vNF>99999.99</vNF>?><NFe ", 1),
        "instrucao-no-infnfe.xml": completa.replace("<ide>", "<?nota <vNF>99999.99</vNF>?><ide>", 1),
        "declaracao-foo.xml": '<?xml version="1.0" encoding="UTF-8" foo="bar"?>' + completa,
        "declaracao-standalone.xml": '<?xml version="1.0" standalone="talvez"?>' + completa,
        "comentario-hifens.xml": DECLARACAO + completa + "<!-- a -- b --->",
        "instrucao-sem-alvo.xml": DECLARACAO + completa + "<?1nota x?>",
        "cstat-100abc.xml": DECLARACAO + proc(nfe + protocolo(digest, c_stat="100abc")),
        "tpamb-de-producao.xml": DECLARACAO + proc(nfe + protocolo(digest, tp_amb="1")),
    }
    # Shapes outside what the signature covers, each of which a reader of the kept text takes
    # otherwise than the check did, or a strict parser refuses.
    estilo = '<?xml-stylesheet href="danfe.xsl" encoding="ISO-8859-1"?>'
    erp = ' xmlns:erp="urn:erp"'
    assinatura_com = (lambda atributo: nfe.replace(f'<Signature xmlns="{NS_DSIG}">',
                                                   f'<Signature xmlns="{NS_DSIG}"{atributo}>', 1))
    marcacao = "<!-- <vNF>99999.99</vNF> -->"
    sementes.update({
        "estilo-antes-e-comentario-utf8.xml": estilo + completa + "<!-- São -->",
        "estilo-antes-de-nota-acentuada.xml": estilo + proc(acentuada + protocolo(digest_acentuada)),
        "prefixo-sem-declaracao-no-nfeproc.xml": proc(nfe + protocolo(digest), ' erp:origem="ERP-1"'),
        "prefixo-sem-declaracao-no-infprot.xml": proc(nfe + protocolo(digest, atributos=' erp:origem="ERP-1"')),
        "prefixo-sem-declaracao-na-assinatura.xml": proc(assinatura_com(' erp:origem="ERP-1"') + protocolo(digest)),
        "dois-prefixos-um-atributo.xml": proc(nfe + protocolo(digest),
                                              erp + ' xmlns:b="urn:erp" erp:origem="ERP-1" b:origem="ERP-2"'),
        "prefixo-declarado-vazio.xml": proc(nfe + protocolo(digest), ' xmlns:erp=""'),
        "prefixo-xml-em-outro-nome.xml": proc(nfe + protocolo(digest), ' xmlns:xml="urn:erp"'),
        "nome-de-namespace-que-nao-e-uri.xml": proc(nfe + protocolo(digest), ' xmlns:erp="urn:erp origem"'),
        "xml-space-no-nfeproc.xml": proc(nfe + protocolo(digest), ' xml:space="preserve"'),
        "xml-base-no-nfeproc.xml": proc(nfe + protocolo(digest), ' xml:base="http://erp.example/notas/"'),
        "comentario-com-marcacao-no-nfeproc.xml": proc(marcacao + nfe + protocolo(digest)),
        "comentario-com-marcacao-no-infnfe.xml": proc(nfe.replace("<ide>", marcacao + "<ide>", 1) + protocolo(digest)),
        "comentario-com-marcacao-no-total.xml": proc(nfe.replace("<ICMSTot>", marcacao + "<ICMSTot>", 1) +
                                                     protocolo(digest)),
        "comentario-com-marcacao-antes-do-protocolo.xml": proc(nfe + marcacao + protocolo(digest)),
        "cstat-100-espaco-inseparavel.xml": DECLARACAO + proc(nfe + protocolo(digest, c_stat="100\u00a0")),
        "nota-sem-tpamb.xml": DECLARACAO + proc(sem_ambiente + protocolo(digest_sem_ambiente)),
        # What real envelopes carry keeps loading.
        "xsi-no-nfeproc.xml": DECLARACAO + proc(nfe + protocolo(digest),
                                                ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'),
        "nfeproc-com-prefixo.xml": DECLARACAO + completa.replace(f'<nfeProc versao="4.00" xmlns="{NS_NFE}">',
                                                                 f'<p:nfeProc xmlns:p="{NS_NFE}" versao="4.00">', 1)
                                                         .replace("</nfeProc>", "</p:nfeProc>"),
    })
    iso15 = '<?xml version="1.0" encoding="ISO-8859-15"?>'
    sementes.update({
        # An encoding named and not known is refused; the one named decides how bytes read.
        "codificacao-x-foo.xml": '<?xml version="1.0" encoding="x-foo"?>' + completa,
        # The envelope in no namespace around an invoice and a protocol that each declare it.
        "nfeproc-sem-namespace.xml": DECLARACAO + '<nfeProc versao="4.00">' + nfe +
                                     protocolo(digest).replace("<protNFe ", f'<protNFe xmlns="{NS_NFE}" ', 1) +
                                     "</nfeProc>",
        "instrucao-xml-maiusculo.xml": DECLARACAO + '<?XML-STYLESHEET href="danfe.xsl"?>' + completa,
    })
    binarias = {
        "euro-iso-8859-15.xml": (iso15 + proc(com_euro + protocolo(digest_euro))).encode("iso-8859-15"),
        "euro-num-comentario-iso-8859-15.xml": (iso15 + completa + "<!-- preço em € -->").encode("iso-8859-15"),
        "acentos-utf32.xml": b"\xff\xfe\x00\x00" + ('<?xml version="1.0" encoding="UTF-32"?>' +
                                                     proc(acentuada + protocolo(digest_acentuada))).encode("utf-32-le"),
        "acentos-latin1.xml": ('<?xml version="1.0" encoding="ISO-8859-1"?>' +
                               proc(acentuada + protocolo(digest_acentuada))).encode("latin-1"),
        "acentos-utf16.xml": b"\xff\xfe" + ('<?xml version="1.0" encoding="UTF-16"?>' +
                                             proc(acentuada + protocolo(digest_acentuada))).encode("utf-16-le"),
    }
    pedidas = set(sys.argv[2:])
    for nome, texto in list(sementes.items()) + list(binarias.items()):
        if pedidas and nome not in pedidas:
            continue
        with open(os.path.join(destino, nome), "wb") as f:
            f.write(texto if isinstance(texto, bytes) else texto.encode("utf-8"))


if __name__ == "__main__":
    main()

#pragma once
// The utilities unit: free functions without state, grouped by concern.

#include "KerboUtilTexto.h"
#include "KerboUtilNumero.h"
#include "KerboUtilXml.h"
#include "KerboUtilArquivo.h"
